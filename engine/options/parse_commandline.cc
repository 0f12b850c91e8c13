// The player's argument vector: the pre-pass for options that act first,
// and the main pass with files, playlist files and per-file option groups.
#include "options/parse_commandline.h"

#include "misc/qv_assert.h"
#include "common/msg.h"
#include "player/playlist.h"
#include "ta/ta.h"

namespace {

struct parse_state {
    m_config *config = nullptr;
    char **argv = nullptr;
    qv_log *log = nullptr; // silent in the pre-pass
    bool no_more_opts = false;
    bool error = false;
    bool is_opt = false;
    bstr arg = {};
    bstr param = {};
};

// Takes the next argument apart; false at the end or on an error.
bool split_opt(parse_state *p)
{
    qv_assert(!p->error);
    for (;;) {
        if (!p->argv || !p->argv[0])
            return false;
        p->is_opt = false;
        p->arg = bstr0(p->argv[0]);
        p->param = bstr0(nullptr);
        p->argv++;

        if (p->no_more_opts || !bstr_startswith0(p->arg, "-") || p->arg.len == 1)
            return true;
        if (bstr_equals0(p->arg, "--")) {
            p->no_more_opts = true;
            continue;
        }
        break;
    }

    p->is_opt = true;
    bool ambiguous = !bstr_eatstart0(&p->arg, "--");
    if (ambiguous)
        bstr_eatstart0(&p->arg, "-");
    bool has_value = bstr_split_tok(p->arg, "=", &p->arg, &p->param);

    if (!has_value && m_config_option_requires_param(p->config, p->arg) == 1) {
        if (!ambiguous || !p->argv[0]) {
            p->error = true;
            qv_msg(p->log, QV_MSGL_FATAL, "Error parsing commandline option %.*s: %s\n", BSTR_P(p->arg),
                   m_option_strerror(OPT_ERR_MISSING_PARAM));
            qv_msg(p->log, QV_MSGL_WARN, "Make sure you're using e.g. '--%.*s=value' instead of '--%.*s value'.\n",
                   BSTR_P(p->arg), BSTR_P(p->arg));
            return false;
        }
        p->param = bstr0(p->argv[0]);
        p->argv++;
    }
    return true;
}

} // namespace

void m_config_preparse_command_line(struct m_config *config, struct qov_global *, int *verbose, char **argv)
{
    parse_state p = {.config = config, .argv = argv, .log = qv_null_log};
    while (split_opt(&p)) {
        if (!p.is_opt)
            continue;
        // Errors of pre-parse options are reported by the setter.
        m_config_set_option_cli(config, p.arg, p.param, SETOPT_FROM_CMDLINE | SETOPT_PRE_PARSE_ONLY);
        if (bstr_equals0(p.arg, "v"))
            (*verbose)++;
    }
    for (int n = 0; n < config->num_opts; n++)
        config->opts[n].marks &= ~M_CFG_MARK_WARNED;
}

int m_config_parse_qv_command_line(struct m_config *config, struct playlist *files, struct qov_global *global,
                                   char **argv)
{
    int ret = -1;
    bool local = false;
    playlist_entry *local_start = nullptr;
    playlist_param *local_params = nullptr;
    int num_local_params = 0;
    void *tmp = ta_xnew_context(nullptr);

    parse_state p = {.config = config, .argv = argv, .log = config->log};
    while (split_opt(&p)) {
        if (p.is_opt) {
            int flags = SETOPT_FROM_CMDLINE;
            if (local)
                flags |= SETOPT_BACKUP | SETOPT_CHECK_ONLY;
            int r = m_config_set_option_cli(config, p.arg, p.param, flags);
            if (r == OPT_EXIT) {
                ret = OPT_EXIT;
                goto done;
            }
            if (r < 0) {
                qv_msg(config->log, QV_MSGL_FATAL, "Setting commandline option --%.*s=%.*s failed.\n",
                       BSTR_P(p.arg), BSTR_P(p.param));
                goto done;
            }

            if (bstr_equals0(p.arg, "{")) {
                if (local) {
                    qv_msg(config->log, QV_MSGL_ERR, "'--{' can not be nested.\n");
                    goto done;
                }
                local = true;
                local_start = playlist_get_last(files);
                continue;
            }
            if (bstr_equals0(p.arg, "}")) {
                if (!local) {
                    qv_msg(config->log, QV_MSGL_ERR, "Too many closing '--}'.\n");
                    goto done;
                }
                if (num_local_params) {
                    playlist_entry *e = local_start ? playlist_entry_get_rel(local_start, 1)
                                                    : playlist_get_first(files);
                    if (!e)
                        qv_msg(config->log, QV_MSGL_WARN, "Ignored options!\n");
                    for (; e; e = playlist_entry_get_rel(e, 1))
                        playlist_entry_add_params(e, local_params, num_local_params);
                }
                num_local_params = 0;
                local = false;
                local_start = nullptr;
                m_config_restore_backups(config);
                continue;
            }
            if (bstr_equals0(p.arg, "playlist")) {
                char *name = bstrto0(tmp, p.param);
                playlist *pl = playlist_parse_file(name, nullptr, global);
                if (!pl) {
                    qv_msg(config->log, QV_MSGL_FATAL, "Error reading playlist '%.*s'\n", BSTR_P(p.param));
                    goto done;
                }
                playlist_transfer_entries(files, pl);
                ta_free(pl);
                continue;
            }
            if (local) {
                playlist_param param = {p.arg, p.param};
                QV_TARRAY_APPEND(tmp, local_params, num_local_params, param);
            }
        } else {
            // An empty argument names no file; the playlist holds only
            // entries with a name.
            char *name = bstrto0(tmp, p.arg);
            if (name && name[0])
                playlist_append_file(files, name);
            else
                qv_msg(config->log, QV_MSGL_WARN, "Ignoring an empty file name.\n");
        }
    }

    if (p.error)
        goto done;
    if (local) {
        qv_msg(config->log, QV_MSGL_ERR, "Missing closing --} on command line.\n");
        goto done;
    }
    ret = 0;

done:
    ta_free(tmp);
    m_config_restore_backups(config);
    return ret;
}
