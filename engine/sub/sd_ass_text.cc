// ASS event text routines shared by the text filters and the text decoder.
#include "common/msg.h"
#include "demux/packet.h"
#include "sub/sd_filter.h"
#include "ta/ta.h"

int sd_ass_fmt_offset(const char *event_format)
{
    if (!event_format)
        return -1;
    int n = 0;
    for (const char *p = event_format; *p; p++)
        n += *p == ',';
    return n - 1;
}

bstr sd_ass_pkt_text(struct sd_filter *ft, struct demux_packet *pkt, int offset)
{
    bstr all = bstr_from(pkt->buffer, pkt->len);
    bstr text = all;
    for (int i = 0; i < offset; i++) {
        int c = bstrchr(text, ',');
        if (c < 0) {
            QV_WARN(ft->log, "Malformed event '%.*s'\n", BSTR_P(all));
            return bstr0("");
        }
        text = bstr_cut(text, c + 1);
    }
    return text;
}

namespace {

// One "\p" tag inside a brace block: drawing on when any digit is not 0.
void read_drawing_tag(bstr in, size_t *pos, bool *drawing)
{
    size_t i = *pos + 2;
    if (i < in.len && in.start[i] >= '0' && in.start[i] <= '9') {
        bool on = false;
        while (i < in.len && in.start[i] >= '0' && in.start[i] <= '9')
            on |= in.start[i++] != '0';
        *drawing = on;
    } else if (!(i < in.len && in.start[i] == 'o')) {
        *drawing = false;
    }
    *pos = i;
}

} // namespace

bstr sd_ass_to_plaintext(bstr *buf, void *buf_parent, bstr in)
{
    buf->len = 0;
    bool drawing = false;
    size_t i = 0;
    while (i < in.len) {
        unsigned char c = in.start[i];
        if (c == '{') {
            size_t end = i + 1;
            while (end < in.len && in.start[end] != '}')
                end++;
            if (end >= in.len) {  // unterminated: the rest is text
                bstr_xappend(buf_parent, buf, bstr_cut(in, i));
                break;
            }
            size_t j = i + 1;
            while (j < end) {
                if (in.start[j] == '\\' && j + 1 < end && in.start[j + 1] == 'p')
                    read_drawing_tag(bstr_splice(in, 0, end), &j, &drawing);
                else
                    j++;
            }
            i = end + 1;
            continue;
        }
        if (c == '\\' && i + 1 < in.len && (in.start[i + 1] == 'N' || in.start[i + 1] == 'n')) {
            bstr_xappend0(buf_parent, buf, "\n");
            i += 2;
            continue;
        }
        if (c == '\\' && i + 1 < in.len && in.start[i + 1] == 'h') {
            bstr_xappend0(buf_parent, buf, " ");
            i += 2;
            continue;
        }
        if (!drawing)
            bstr_xappend(buf_parent, buf, bstr_from(&in.start[i], 1));
        i++;
    }
    return *buf;
}
