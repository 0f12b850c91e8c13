// WebVTT cues stored in WebM: the block holds an identifier line, a
// settings line and the cue text, each line ended by LF or CR LF.
#include "sub/lavc_conv.h"

// The line up to the first CR or LF; false when the payload ends first or
// the line end is not LF or CR LF.
static bool take_line(bstr *rest, bstr *line)
{
    size_t i = 0;
    while (i < rest->len && rest->start[i] != '\r' && rest->start[i] != '\n')
        i++;
    if (i >= rest->len)
        return false;
    *line = bstr_splice(*rest, 0, (int)i);
    if (rest->start[i] == '\r')
        i++;
    if (i >= rest->len || rest->start[i] != '\n')
        return false;
    *rest = bstr_cut(*rest, (int)i + 1);
    return true;
}

bool lavc_conv_split_webvtt_cue(bstr data, bstr *identifier, bstr *settings, bstr *text)
{
    bstr rest = data;
    if (!take_line(&rest, identifier) || !take_line(&rest, settings) || !rest.len)
        return false;
    while (rest.len && (rest.start[rest.len - 1] == '\r' || rest.start[rest.len - 1] == '\n'))
        rest.len--;
    if (!rest.len)
        return false;
    *text = rest;
    return true;
}
