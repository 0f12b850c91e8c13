#include "misc/codepoint_width.h"

#include "misc/qv_assert.h"

#include "misc/codepoint_width_table.inc"

enum {
    JOIN_BREAK = 3,
    WIDTH_AMBIGUOUS = 3,
};

uint8_t qv_codepoint_props(uint32_t cp)
{
    if (cp > 0x10FFFF)
        return 0;
    return s_stage3[s_stage2[s_stage1[s_stage0[cp >> 11] + ((cp >> 6) & 31)] + ((cp >> 3) & 7)] +
                    (cp & 7)];
}

static int char_width(uint8_t props)
{
    int w = props >> 6;
    return w == WIDTH_AMBIGUOUS ? 1 : w;
}

// Width of the cluster that starts with cp; str is advanced past the code
// points joined to it. -1 on invalid UTF-8.
static int cluster_width(int cp, bstr *str)
{
    int state = 0;
    int sum = 0;
    for (;;) {
        uint8_t props = qv_codepoint_props(cp);
        // A lone emoji presentation selector turns the preceding text wide.
        sum += cp == 0xFE0F ? 2 : char_width(props);
        if (!str->len)
            break;
        bstr rest;
        int next = bstr_decode_utf8(*str, &rest);
        if (next < 0)
            return -1;
        int trail = qv_codepoint_props(next) & 15;
        int join = (s_joinRules[state][props & 15] >> (2 * trail)) & 3;
        if (join == JOIN_BREAK)
            break;
        state = join;
        cp = next;
        *str = rest;
    }
    return sum < 2 ? sum : 2;
}

int term_disp_width(bstr str, int max_width, const unsigned char **cut_pos)
{
    const bstr whole = str;
    int width = 0;
    while (str.len) {
        const unsigned char *prev_pos = str.start;
        int new_width = width;
        unsigned char c = str.start[0];
        if (c == 0x1B && str.len > 1 && str.start[1] == '[') {
            // Control sequence: parameters up to the final byte 0x40-0x7E.
            str = bstr_cut(str, 2);
            while (str.len && !(str.start[0] >= 0x40 && str.start[0] <= 0x7E))
                str = bstr_cut(str, 1);
            str = bstr_cut(str, 1);
        } else if (c < 0x7F) {
            str.start++;
            str.len--;
            if (c == '\r') {
                new_width = 0;
            } else if (c == '\t') {
                new_width = width + 8 - width % 8;
            } else if (c >= 0x20) {
                new_width = width + 1;
            }
        } else {
            // 0x7F and above start a cluster.
            int cp = bstr_decode_utf8(str, &str);
            if (cp < 0)
                return 0;
            int w = cluster_width(cp, &str);
            if (w < 0)
                return 0;
            new_width = width + w;
        }
        if (new_width > max_width) {
            qv_assert(prev_pos < whole.start + whole.len);
            if (cut_pos)
                *cut_pos = prev_pos;
            return width;
        }
        if (new_width == max_width) {
            if (str.len && cut_pos)
                *cut_pos = str.start;
            return max_width;
        }
        width = new_width;
    }
    return width;
}
