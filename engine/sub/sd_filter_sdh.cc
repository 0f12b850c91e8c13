// The SDH filter: removes speaker labels and bracketed sound descriptions
// meant for the deaf and hard of hearing, and drops events left empty.
#include <limits.h>
#include <string.h>

#include <string>

#include "common/msg.h"
#include "demux/packet.h"
#include "sub/sd_filter.h"
#include "ta/ta.h"

namespace {

// Output of the filter: writes past the limit are ignored.
struct sdh_out {
    std::string buf;
    size_t limit;
    void put(unsigned char c)
    {
        if (buf.size() < limit)
            buf.push_back((char)c);
    }
    void put(bstr s)
    {
        for (size_t i = 0; i < s.len; i++)
            put(s.start[i]);
    }
    size_t pos() const { return buf.size(); }
    void restore(size_t p) { buf.resize(p < buf.size() ? p : buf.size()); }
};

struct sdh_reader {
    bstr text;
    size_t rp = 0;
    bool at_end() const { return rp >= text.len; }
    unsigned char cur() const { return at_end() ? 0 : text.start[rp]; }
    unsigned char next() const { return rp + 1 < text.len ? text.start[rp + 1] : 0; }
    bool at_line_break() const { return cur() == '\\' && next() == 'N'; }
    bool starts_with(bstr s) const { return bstr_startswith(bstr_cut(text, rp), s); }
};

bool is_upper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
bool is_letter(unsigned char c) { return is_upper(c) || (c >= 'a' && c <= 'z'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Copies one "{...}" block (to the end of the text when unterminated).
void copy_tag_block(sdh_reader *r, sdh_out *out)
{
    while (!r->at_end()) {
        unsigned char c = r->cur();
        out->put(c);
        r->rp++;
        if (c == '}')
            break;
    }
}

void copy_tags(sdh_reader *r, sdh_out *out)
{
    while (r->cur() == '{')
        copy_tag_block(r, out);
}

bool enclosure_char_ok(bool harder, unsigned char c)
{
    if (is_upper(c) || c == 'l' || is_digit(c) || (harder && is_letter(c)))
        return true;
    return strchr(" \"#',-.\\", c) && c;
}

// Removes an enclosure starting at the reader; false (nothing removed) when
// it is not one that may go.
bool skip_enclosed(bool harder, sdh_reader *r, sdh_out *out, bstr open, bstr close)
{
    size_t start_rp = r->rp, start_out = out->pos();
    bool checked = bstr_equals0(open, "(") || bstr_equals0(open, "\xef\xbc\x88");
    bool only_digits = true;
    r->rp += open.len;
    while (true) {
        if (r->at_end())
            goto fail;
        unsigned char c = r->cur();
        if (c == close.start[0])
            break;
        if (c == '{') {
            copy_tag_block(r, out);
            continue;
        }
        if (checked && !enclosure_char_ok(harder, c))
            goto fail;
        only_digits &= is_digit(c);
        r->rp++;
    }
    if (checked && only_digits)
        goto fail;
    r->rp += close.len;
    while (r->cur() == ' ')
        r->rp++;
    return true;
fail:
    r->rp = start_rp;
    out->restore(start_out);
    return false;
}

struct sdh_enclosure {
    bstr open, close;
};

struct sdh_state {
    bool harder;
    sdh_enclosure *pairs;
    int num_pairs;
};

// A speaker label at the start of a line; on success it is gone, else the
// reader and output are back where they were.
void remove_label(const sdh_state *st, sdh_reader *r, sdh_out *out)
{
    size_t start_rp = r->rp, start_out = out->pos();
    copy_tags(r, out);
    if (r->cur() == '-') {
        out->put('-');
        r->rp++;
        copy_tags(r, out);
    }
    while (r->cur() == ' ') {
        out->put(' ');
        r->rp++;
        copy_tags(r, out);
    }
    while (true) {
        if (r->at_end())
            goto no_label;
        unsigned char c = r->cur();
        if (c == ':')
            break;
        if (c == '{') {
            copy_tag_block(r, out);
        } else if (c == '[') {
            if (!skip_enclosed(st->harder, r, out, bstr0("["), bstr0("]")))
                goto no_label;
        } else if (is_upper(c) || c == 'l' || (st->harder && is_letter(c)) || is_digit(c) ||
                   (c && strchr(" '#,.", c)) || (st->harder && (c == '(' || c == ')'))) {
            r->rp++;
        } else {
            goto no_label;
        }
    }
    r->rp++;
    copy_tags(r, out);
    if (r->at_end())
        return;
    if (r->at_line_break()) {
        r->rp += 2;
        return;
    }
    if (r->cur() != ' ')
        goto no_label;
    while (r->cur() == ' ')
        r->rp++;
    if (r->at_line_break())
        r->rp += 2;
    return;
no_label:
    r->rp = start_rp;
    out->restore(start_out);
}

// An opening character of an enclosure pair at the reader, or null.
const sdh_enclosure *find_enclosure(const sdh_state *st, const sdh_reader *r)
{
    for (int i = 0; i < st->num_pairs; i++) {
        if (r->starts_with(st->pairs[i].open))
            return &st->pairs[i];
    }
    return nullptr;
}

bool sets_text(unsigned char c)
{
    return c > 32 && c != '-' && c != '\\' && c != 127 && !(c >= 0x80 && c <= 0xBF);
}

// The rest of a line after the label test; true when it has text.
bool filter_line_body(const sdh_state *st, sdh_reader *r, sdh_out *out)
{
    bool has_text = false;
    while (!r->at_end() && !r->at_line_break()) {
        unsigned char c = r->cur();
        if (c == '{') {
            copy_tag_block(r, out);
            continue;
        }
        const sdh_enclosure *e = find_enclosure(st, r);
        if (e) {
            if (!skip_enclosed(st->harder, r, out, e->open, e->close)) {
                out->put(e->open);
                r->rp += e->open.len;
                has_text = true;
            }
            continue;
        }
        out->put(c);
        r->rp++;
        has_text |= sets_text(c);
    }
    return has_text;
}

// A line without text loses a leading hyphen (after tags) and its spaces.
void drop_dialogue_hyphen(sdh_out *out, size_t line_start)
{
    std::string &b = out->buf;
    size_t i = line_start;
    while (i < b.size() && b[i] == '{') {
        size_t close = b.find('}', i);
        i = close == std::string::npos ? b.size() : close + 1;
    }
    if (i >= b.size() || b[i] != '-')
        return;
    size_t j = i + 1;
    while (j < b.size() && b[j] == ' ')
        j++;
    b.erase(i, j - i);
}

bool sdh_init(struct sd_filter *ft)
{
    if (strcmp(ft->codec, "ass") != 0 || !ft->opts->sub_filter_SDH)
        return false;
    if (!ft->event_format) {
        QV_VERBOSE(ft->log, "SDH filtering not possible - format missing\n");
        return false;
    }
    sdh_state *st = ta_xnew(ft, sdh_state);
    st->harder = ft->opts->sub_filter_SDH_harder;
    for (char **e = ft->opts->sub_filter_SDH_enclosures; e && *e; e++) {
        bstr rest;
        bstr open = bstr_split_utf8(bstr0(*e), &rest);
        if (open.len && rest.len)
            QV_TARRAY_APPEND(st, st->pairs, st->num_pairs, sdh_enclosure{open, rest});
    }
    ft->priv = st;
    return true;
}

struct demux_packet *sdh_filter(struct sd_filter *ft, struct demux_packet *pkt)
{
    const sdh_state *st = (const sdh_state *)ft->priv;
    bstr text = sd_ass_pkt_text(ft, pkt, sd_ass_fmt_offset(ft->event_format));
    if (!text.len || pkt->len >= INT_MAX)
        return pkt;
    sdh_out out{{}, pkt->len};
    out.put(bstr_from(pkt->buffer, text.start - pkt->buffer));
    sdh_reader r{text};
    bool some_text = false, last_has_text = false;
    size_t before_last_break = 0;
    while (!r.at_end()) {
        size_t line_start = out.pos();
        remove_label(st, &r, &out);
        bool has_text = filter_line_body(st, &r, &out);
        bool broke = r.at_line_break();
        if (broke)
            r.rp += 2;
        last_has_text = has_text;
        if (has_text) {
            some_text = true;
            if (broke) {
                before_last_break = out.pos();
                out.put(bstr0("\\N"));
            }
        } else if (out.pos() != line_start) {
            drop_dialogue_hyphen(&out, line_start);
        }
    }
    if (!some_text)
        return nullptr;
    if (!last_has_text)
        out.restore(before_last_break);
    if (out.buf.size() == pkt->len && memcmp(out.buf.data(), pkt->buffer, pkt->len) == 0)
        return pkt;
    struct demux_packet *np = new_demux_packet_from(ft->packet_pool, out.buf.data(), out.buf.size());
    if (np)
        demux_packet_copy_attribs(np, pkt);
    return np;
}

} // namespace

const struct sd_filter_functions sd_filter_sdh = {
    .init = sdh_init,
    .filter = sdh_filter,
    .uninit = nullptr,
};
