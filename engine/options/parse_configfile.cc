// Configuration text: option assignments, divided into profile sections.
#include "options/parse_configfile.h"

#include <stdio.h>

#include "options/m_config_profiles.h"
#include "common/msg.h"
#include "stream/stream.h"
#include "ta/ta.h"

#define MAX_ERRORS 16

static bool is_space(unsigned char c)
{
    return (c >= 9 && c <= 13) || c == ' ';
}

static bool is_name_char(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

static void skip_ws(bstr *s)
{
    while (s->len && is_space(s->start[0]))
        *s = bstr_cut(*s, 1);
}

// Only white space or a comment may remain.
static bool rest_is_empty(bstr rest)
{
    skip_ws(&rest);
    return !rest.len || rest.start[0] == '#';
}

// Parses one line; returns false when it had an error.
static bool parse_line(m_config *config, m_profile **profile, const char *loc, bstr line)
{
    skip_ws(&line);
    if (!line.len || line.start[0] == '#')
        return true;

    if (line.start[0] == '[') {
        int end = bstrchr(line, ']');
        if (end < 0) {
            qv_msg(config->log, QV_MSGL_ERR, "%s missing closing ]\n", loc);
            return false;
        }
        bstr rest = bstr_cut(line, end + 1);
        if (!rest_is_empty(rest)) {
            qv_msg(config->log, QV_MSGL_ERR, "%s unparsable extra characters: '%.*s'\n", loc, BSTR_P(rest));
            return false;
        }
        char *name = bstrto0(nullptr, bstr_splice(line, 1, end));
        *profile = m_config_add_profile(config, name);
        ta_free(name);
        return true;
    }

    bstr_eatstart0(&line, "--");
    size_t name_len = 0;
    while (name_len < line.len && is_name_char(line.start[name_len]))
        name_len++;
    bstr option = bstr_splice(line, 0, name_len);
    line = bstr_cut(line, name_len);
    skip_ws(&line);
    if (line.len && line.start[0] == '#')
        line.len = 0;

    bstr value = {};
    if (bstr_eatstart0(&line, "=")) {
        skip_ws(&line);
        if (line.len && (line.start[0] == '"' || line.start[0] == '\'')) {
            unsigned char quote = line.start[0];
            line = bstr_cut(line, 1);
            int end = bstrchr(line, quote);
            if (end < 0) {
                qv_msg(config->log, QV_MSGL_ERR, "%s unterminated quote\n", loc);
                return false;
            }
            value = bstr_splice(line, 0, end);
            line = bstr_cut(line, end + 1);
        } else if (line.len && line.start[0] == '%') {
            bstr rest;
            long long len = bstrtoll(bstr_cut(line, 1), &rest, 10);
            if (!bstr_eatstart0(&rest, "%") || (unsigned long long)len > rest.len) {
                qv_msg(config->log, QV_MSGL_ERR,
                       "%s fixed-length quoting expected - put \"quotes\" around the option value if you did "
                       "not intend to use this, but your option value starts with '%%'\n",
                       loc);
                return false;
            }
            value = bstr_splice(rest, 0, len);
            line = bstr_cut(rest, len);
        } else {
            int comment = bstrchr(line, '#');
            value = bstr_strip(comment < 0 ? line : bstr_splice(line, 0, comment));
            line.len = 0;
        }
    }

    if (!rest_is_empty(line)) {
        qv_msg(config->log, QV_MSGL_ERR, "%s unparsable extra characters: '%.*s'\n", loc, BSTR_P(line));
        return false;
    }

    int res = m_config_set_profile_option(config, *profile, option, value);
    if (res < 0) {
        qv_msg(config->log, QV_MSGL_ERR, "%s setting option %.*s='%.*s' failed.\n", loc, BSTR_P(option),
               BSTR_P(value));
        return false;
    }
    return true;
}

int m_config_parse(struct m_config *config, const char *location, bstr data, char *initial_section, int flags)
{
    m_profile *profile = m_config_add_profile(config, initial_section);
    bstr_eatstart0(&data, "\xEF\xBB\xBF");

    int line_no = 0;
    int errors = 0;
    while (data.len) {
        line_no++;
        bstr line = bstr_strip_linebreaks(bstr_splitchar(data, &data, '\n'));
        char loc[512];
        snprintf(loc, sizeof(loc), "%s:%d:", location, line_no);
        if (!parse_line(config, &profile, loc, line))
            errors++;
        if (errors > MAX_ERRORS) {
            qv_msg(config->log, QV_MSGL_ERR, "%s: too many errors, stopping.\n", location);
            break;
        }
    }

    if (config->recursion_depth == 0)
        m_config_finish_default_profile(config, flags);
    return 1;
}

bool m_config_parse_config_file(struct m_config *config, struct qov_global *global, const char *conffile,
                                char *initial_section, int flags)
{
    qv_msg(config->log, QV_MSGL_V, "Reading config file %s\n", conffile);
    bstr data = stream_read_file2(conffile, nullptr, STREAM_ORIGIN_DIRECT, global, 1000000000);
    if (!data.start)
        return false;
    m_config_parse(config, conffile, data, initial_section, flags | SETOPT_FROM_CONFIG_FILE);
    ta_free(data.start);
    return true;
}
