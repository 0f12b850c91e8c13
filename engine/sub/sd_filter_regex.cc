// The regex filter: drops events whose text matches one of the user's
// POSIX extended regular expressions (case-insensitive).
#include <regex.h>
#include <string.h>

#include "common/msg.h"
#include "demux/packet.h"
#include "sub/sd_filter.h"
#include "ta/ta.h"

namespace {

struct rf_state {
    regex_t *regs;
    int num_regs;
    int offset;
    bstr plain;  // reusable plain-text buffer
};

bool rf_init(struct sd_filter *ft)
{
    if (strcmp(ft->codec, "ass") != 0 || !ft->opts->rf_enable)
        return false;
    rf_state *st = ta_xnew(ft, rf_state);
    for (char **item = ft->opts->rf_items; item && *item; item++) {
        QV_TARRAY_GROW(st, st->regs, st->num_regs);
        regex_t *reg = &st->regs[st->num_regs];
        int err = regcomp(reg, *item, REG_EXTENDED | REG_ICASE | REG_NEWLINE | REG_NOSUB);
        if (err) {
            char errbuf[512];
            regerror(err, reg, errbuf, sizeof(errbuf));
            QV_ERR(ft->log, "Regular expression error: '%s'\n", errbuf);
            continue;
        }
        st->num_regs++;
    }
    ft->priv = st;
    if (!st->num_regs) {
        ta_free(st);
        ft->priv = nullptr;
        return false;
    }
    st->offset = sd_ass_fmt_offset(ft->event_format);
    return true;
}

void rf_uninit(struct sd_filter *ft)
{
    rf_state *st = (rf_state *)ft->priv;
    for (int i = 0; st && i < st->num_regs; i++)
        regfree(&st->regs[i]);
}

struct demux_packet *rf_filter(struct sd_filter *ft, struct demux_packet *pkt)
{
    rf_state *st = (rf_state *)ft->priv;
    bstr text = sd_ass_pkt_text(ft, pkt, st->offset);
    if (ft->opts->rf_plain)
        text = sd_ass_to_plaintext(&st->plain, st, text);
    char *copy = bstrto0(nullptr, text);
    for (int i = 0; i < st->num_regs; i++) {
        int err = regexec(&st->regs[i], copy ? copy : "", 0, nullptr, 0);
        if (err == REG_NOMATCH)
            continue;
        if (err) {
            QV_WARN(ft->log, "Error on regexec() on regex %d.\n", i);
            continue;
        }
        qv_msg(ft->log, ft->opts->rf_warn ? QV_MSGL_WARN : QV_MSGL_V, "Matching regex %d => drop: '%s'\n", i,
               copy ? copy : "");
        ta_free(copy);
        return nullptr;
    }
    ta_free(copy);
    return pkt;
}

} // namespace

const struct sd_filter_functions sd_filter_regex = {
    .init = rf_init,
    .filter = rf_filter,
    .uninit = rf_uninit,
};
