// The CUE sheet parser: FILE, TRACK, INDEX, TITLE and PERFORMER lines;
// every other command of the format is recognised and ignored.
#include "demux/cue.h"

#include <string.h>
#include <strings.h>

#include "common/common.h"
#include "common/tags.h"
#include "ta/ta.h"

enum cue_command {
    CUE_ERROR = -1,
    CUE_EMPTY,
    CUE_FILE,
    CUE_TRACK,
    CUE_INDEX,
    CUE_TITLE,
    CUE_PERFORMER,
    CUE_IGNORED,
};

static const struct {
    enum cue_command command;
    const char *text;
} cue_command_strings[] = {
    {CUE_FILE, "FILE"},       {CUE_TRACK, "TRACK"},         {CUE_INDEX, "INDEX"},   {CUE_TITLE, "TITLE"},
    {CUE_IGNORED, "CATALOG"}, {CUE_IGNORED, "CDTEXTFILE"},  {CUE_IGNORED, "FLAGS"}, {CUE_IGNORED, "ISRC"},
    {CUE_PERFORMER, "PERFORMER"}, {CUE_IGNORED, "POSTGAP"}, {CUE_IGNORED, "PREGAP"}, {CUE_IGNORED, "REM"},
    {CUE_IGNORED, "SONGWRITER"}, {CUE_IGNORED, "MESSAGE"},  {CUE_IGNORED, "MCN"},
};

static const struct {
    enum cue_command command;
    const char *tag;
} metanames[] = {
    {CUE_TITLE, "title"},
    {CUE_PERFORMER, "performer"},
};

static bool is_cue_space(int cp)
{
    return (cp >= 9 && cp <= 13) || cp == 32 || cp == 160;
}

// Skips leading white space, decoding UTF-8 (an invalid byte counts as one
// code point).
static bstr lstrip_whitespace(bstr data)
{
    while (data.len) {
        bstr rest = data;
        int cp = bstr_decode_utf8(data, &rest);
        if (cp < 0) {
            cp = data.start[0];
            rest = bstr_cut(data, 1);
        }
        if (!is_cue_space(cp))
            break;
        data = rest;
    }
    return data;
}

static bstr skip_bom(bstr data)
{
    if (data.len >= 3 && !memcmp(data.start, "\xEF\xBB\xBF", 3))
        return bstr_cut(data, 3);
    return data;
}

// The next line's command and its parameters.
static enum cue_command read_cmd(bstr *data, bstr *out_params)
{
    int nl = bstrchr(*data, '\n');
    bstr line = nl < 0 ? *data : bstr_splice(*data, 0, nl + 1);
    *data = bstr_cut(*data, (int)line.len);
    if (!bstr_eatend0(&line, "\r\n"))
        bstr_eatend0(&line, "\n");
    line = lstrip_whitespace(line);
    if (!line.len)
        return CUE_EMPTY;
    for (const auto &c : cue_command_strings) {
        bstr name = bstr0(c.text);
        if (!bstr_case_startswith(line, name))
            continue;
        bstr rest = bstr_cut(line, (int)name.len);
        bstr after = lstrip_whitespace(rest);
        if (rest.len && after.len == rest.len)
            continue; // more letters follow the name
        *out_params = after;
        return c.command;
    }
    return CUE_ERROR;
}

bool qv_probe_cue(bstr data)
{
    bool valid = false;
    data = skip_bom(data);
    while (data.len) {
        bstr params;
        enum cue_command cmd = read_cmd(&data, &params);
        if (!data.len)
            break; // the last line may be cut off
        if (cmd == CUE_ERROR)
            return false;
        valid |= cmd != CUE_EMPTY;
    }
    return valid;
}

// A decimal number after optional blanks, at most max_digits long; -1 when
// there are no digits, a sign, or too many digits.
static int read_int(bstr *data, int max_digits)
{
    *data = lstrip_whitespace(*data);
    int digits = 0;
    long long res = 0;
    while (data->len && data->start[0] >= '0' && data->start[0] <= '9') {
        if (res < 100000000)
            res = res * 10 + (data->start[0] - '0');
        digits++;
        *data = bstr_cut(*data, 1);
    }
    if (!digits || (max_digits > 0 && digits > max_digits))
        return -1;
    return (int)res;
}

static double read_time(bstr *data)
{
    int m = read_int(data, 0);
    if (!bstr_eatstart0(data, ":"))
        return 0;
    int s = read_int(data, 2);
    if (!bstr_eatstart0(data, ":"))
        return 0;
    int f = read_int(data, 2);
    if (m < 0 || s < 0 || f < 0)
        return 0;
    return m * 60.0 + s + f * 0.013333333333333334;
}

static bstr strip_quotes(bstr data)
{
    bstr s = data;
    if (bstr_eatstart0(&s, "\"") && bstr_eatend0(&s, "\""))
        return s;
    return data;
}

// The quoted name of a FILE line; a null text without both quotes.
static bstr read_quoted(void *ta_parent, bstr *data, char **out)
{
    *data = lstrip_whitespace(*data);
    *out = nullptr;
    if (!bstr_eatstart0(data, "\""))
        return *data;
    int end = bstrchr(*data, '"');
    if (end < 0)
        return *data;
    *out = bstrto0(ta_parent, bstr_splice(*data, 0, end));
    return bstr_cut(*data, end + 1);
}

static void set_tag(cue_sheet *sheet, cue_sheet_track *track, enum cue_command cmd, bstr params)
{
    for (const auto &m : metanames) {
        if (m.command == cmd)
            qv_tags_set_bstr(track ? track->tags : sheet->tags, bstr0(m.tag), strip_quotes(params));
    }
}

static void read_index(cue_sheet_track *track, bstr params, const char *filename)
{
    int type = read_int(&params, 2);
    double time = read_time(&params);
    if (!track)
        return;
    if (type == 0) {
        track->pregap_time = time;
    } else if (type == 1) {
        track->start = time;
        track->file = (char *)filename;
    }
}

struct cue_sheet *qv_parse_cue(bstr data)
{
    cue_sheet *sheet = ta_xnew(nullptr, cue_sheet);
    sheet->tags = ta_xnew(sheet, qv_tags);
    data = skip_bom(data);
    char *filename = nullptr;
    cue_sheet_track *track = nullptr;
    while (data.len) {
        bstr params = {};
        enum cue_command cmd = read_cmd(&data, &params);
        switch (cmd) {
        case CUE_ERROR:
            ta_free(sheet);
            return nullptr;
        case CUE_FILE:
            read_quoted(sheet, &params, &filename);
            break;
        case CUE_TRACK:
            if (bstr_find(params, bstr0("AUDIO")) >= 0) {
                cue_sheet_track t = {};
                t.tags = ta_xnew(sheet, qv_tags);
                QV_TARRAY_APPEND(sheet, sheet->tracks, sheet->num_tracks, t);
                track = &sheet->tracks[sheet->num_tracks - 1];
            }
            break;
        case CUE_INDEX:
            read_index(track, params, filename);
            break;
        case CUE_TITLE:
        case CUE_PERFORMER:
            set_tag(sheet, track, cmd, params);
            break;
        default:
            break;
        }
    }
    return sheet;
}

int qv_check_embedded_cue(struct cue_sheet *sheet)
{
    if (!sheet->num_tracks)
        return -1;
    const char *first = sheet->tracks[0].file;
    for (int n = 1; n < sheet->num_tracks; n++) {
        const char *f = sheet->tracks[n].file;
        if ((!first) != (!f) || (first && strcmp(first, f)))
            return -1;
    }
    return 0;
}
