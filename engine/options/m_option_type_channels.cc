// Audio channels option type: "auto", "auto-safe", "empty" or a list of
// channel layouts.
#include "audio/chmap.h"
#include "options/m_option_common.h"

static void free_channels(void *src)
{
    m_channel_list *ch = (m_channel_list *)src;
    ta_free(ch->chmaps);
    *ch = m_channel_list{};
}

static int parse_channels(qv_log *log, const m_option *opt, bstr, bstr param, void *dst)
{
    bool limited = opt->flags & OPTF_CHANNELS_LIMITED;
    if (bstr_equals0(param, "help")) {
        qv_chmap_print_help(log);
        if (!limited)
            qv_msg(log, QV_MSGL_INFO, "\nOther values:\n    auto-safe\n");
        return OPT_EXIT;
    }

    m_channel_list res = {};
    bool auto_safe = bstr_equals0(param, "auto-safe");
    if (bstr_equals0(param, "auto") || bstr_equals0(param, "empty") || auto_safe) {
        if (limited) {
            qv_msg(log, QV_MSGL_ERR, "Disallowed parameter.\n");
            return OPT_ERR_INVALID;
        }
        res.set = true;
        res.auto_safe = auto_safe;
    } else if (param.len) {
        res.set = true;
        bstr rest = param;
        while (true) {
            int pos = limited ? -1 : bstrchr(rest, ',');
            bstr piece = pos < 0 ? rest : bstr_splice(rest, 0, pos);
            qv_chmap map;
            if (!qv_chmap_from_str(&map, piece) || !qv_chmap_is_valid(&map)) {
                qv_msg(log, QV_MSGL_ERR, "Invalid channel layout: %.*s\n", BSTR_P(piece));
                ta_free(res.chmaps);
                return OPT_ERR_INVALID;
            }
            QV_TARRAY_APPEND(nullptr, res.chmaps, res.num_chmaps, map);
            if (pos < 0)
                break;
            rest = bstr_cut(rest, pos + 1);
        }
    }
    if (dst) {
        free_channels(dst);
        *(m_channel_list *)dst = res;
    } else {
        ta_free(res.chmaps);
    }
    return 1;
}

static char *print_channels(const m_option *, const void *val)
{
    const m_channel_list *ch = (const m_channel_list *)val;
    if (!ch->set)
        return ta_xstrdup(nullptr, "");
    if (ch->auto_safe)
        return ta_xstrdup(nullptr, "auto-safe");
    if (!ch->num_chmaps)
        return ta_xstrdup(nullptr, "auto");
    char *res = ta_xstrdup(nullptr, "");
    for (int n = 0; n < ch->num_chmaps; n++) {
        char buf[256];
        append_text(&res, "%s%s", n ? "," : "",
                                        qv_chmap_to_str_buf(buf, sizeof(buf), &ch->chmaps[n]));
    }
    return res;
}

static void copy_channels(const m_option *, void *dst, const void *src)
{
    if (!dst || !src)
        return;
    const m_channel_list *s = (const m_channel_list *)src;
    m_channel_list copy = *s;
    copy.chmaps = s->num_chmaps ? (qv_chmap *)ta_xmemdup(nullptr, s->chmaps, s->num_chmaps * sizeof(qv_chmap))
                                : nullptr;
    free_channels(dst);
    *(m_channel_list *)dst = copy;
}

static bool equal_channels(const m_option *, void *a, void *b)
{
    const m_channel_list *c1 = (const m_channel_list *)a, *c2 = (const m_channel_list *)b;
    if (c1->set != c2->set || c1->auto_safe != c2->auto_safe || c1->num_chmaps != c2->num_chmaps)
        return false;
    for (int n = 0; n < c1->num_chmaps; n++) {
        if (!qv_chmap_equals(&c1->chmaps[n], &c2->chmaps[n]))
            return false;
    }
    return true;
}

const m_option_type m_option_type_channels = {
    .name = "Audio channels or channel map",
    .size = sizeof(m_channel_list),
    .parse = parse_channels,
    .print = print_channels,
    .copy = copy_channels,
    .free = free_channels,
    .equal = equal_channels,
};
