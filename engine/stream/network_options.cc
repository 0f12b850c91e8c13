// Network options for libavformat: user agent, cookies, TLS files, header
// lines, timeout, proxy and the user's own libavformat options.
#include "stream/network_options.h"

#include <float.h>
#include <inttypes.h>
#include <string.h>

#include "common/compat/libavformat.h"
#include "common/msg.h"
#include "options/path.h"
#include "options/tables/rows.h"
#include "stream/lavf_dict.h"
#include "stream/stream_handlers.h"
#include "ta/ta.h"

#undef OPT_BASE_STRUCT
#define OPT_BASE_STRUCT stream_lavf_params

static const struct m_option stream_lavf_rows[] = {
    // Header lines, proxy logins, key files and the user's own libavformat
    // options may carry credentials: their values are never logged.
    {OPT("stream-lavf-o", keyvalue_list, OPTF_SECRET, avopts)},
    {OPT("http-header-fields", string_list, OPTF_SECRET, http_header_fields)},
    {OPT("user-agent", string, 0, useragent)},
    {OPT("referrer", string, 0, referrer)},
    {OPT("cookies", bool, 0, cookies_enabled)},
    {OPT("cookies-file", string, OPTF_FILE, cookies_file)},
    {OPT("tls-verify", bool, 0, tls_verify)},
    {OPT("tls-ca-file", string, OPTF_FILE, tls_ca_file)},
    {OPT("tls-cert-file", string, OPTF_FILE, tls_cert_file)},
    {OPT("tls-key-file", string, OPTF_FILE | OPTF_SECRET, tls_key_file)},
    {OPT("network-timeout", double, 0, timeout), OPT_RANGE(0, DBL_MAX)},
    {OPT("http-proxy", string, OPTF_SECRET, http_proxy)},
    {},
};

static const struct stream_lavf_params stream_lavf_defaults = {
    .useragent = (char *)"libqov",
    .tls_verify = true,
    .timeout = 60,
};

const struct m_sub_options stream_lavf_conf = {
    .opts = stream_lavf_rows,
    .size = sizeof(struct stream_lavf_params),
    .defaults = &stream_lavf_defaults,
};

// The text of one cookie-file column: up to its first byte below 32.
static char *column_text(void *ta, const char *start)
{
    size_t len = 0;
    while ((unsigned char)start[len] >= 32)
        len++;
    return ta_xstrndup(ta, start, len);
}

struct cookie {
    char *domain, *path, *name, *value;
    bool secure;
    struct cookie *next;
};

// Parses the lines of a cookie file, newest cookie first.
static struct cookie *parse_cookies(void *ta, const char *text)
{
    struct cookie *list = nullptr;
    const char *cur = text;
    while (*cur) {
        const char *cols[7];
        bool complete = true;
        for (int n = 0; n < 7; n++) {
            cols[n] = cur;
            while ((unsigned char)*cur >= 32)
                cur++;
            if (n < 6) {
                if (*cur != '\t') {
                    complete = false;
                    break;
                }
                cur++;
            }
        }
        if (*cur)
            cur++;  // the byte that ended the line (or the broken column)
        if (!complete)
            continue;
        struct cookie *c = ta_xnew(ta, struct cookie);
        c->domain = column_text(c, cols[0]);
        c->path = column_text(c, cols[2]);
        c->secure = cols[3][0] == 't' || cols[3][0] == 'T';
        c->name = column_text(c, cols[5]);
        c->value = column_text(c, cols[6]);
        c->next = list;
        list = c;
    }
    return list;
}

char *cookies_lavf(void *talloc_ctx, struct qov_global *global, struct qv_log *log, const char *file)
{
    void *tmp = ta_xnew_context(nullptr);
    char *res = ta_xstrdup(talloc_ctx, "");
    if (file && file[0]) {
        QV_VERBOSE(log, "Loading cookie file: %s\n", file);
        bstr data = stream_read_file(file, tmp, global, 1000000);
        if (!data.start) {
            QV_VERBOSE(log, "Error reading\n");
        } else {
            for (struct cookie *c = parse_cookies(tmp, (const char *)data.start); c; c = c->next) {
                res = ta_talloc_asprintf_append_buffer(res, "%s=%s; path=%s; domain=%s; %s\n", c->name, c->value,
                                                       c->path, c->domain, c->secure ? "secure" : "");
            }
        }
    }
    ta_free(tmp);
    return res;
}

static void set_user_path(AVDictionary **dict, const char *key, struct qov_global *global, const char *path)
{
    if (!path)
        return;
    char *expanded = qv_get_user_path(nullptr, global, path);
    av_dict_set(dict, key, expanded, 0);
    ta_free(expanded);
}

static void set_headers(AVDictionary **dict, struct stream_lavf_params *opts)
{
    char *cust_headers = ta_xstrdup(nullptr, "");
    if (opts->referrer)
        cust_headers = ta_talloc_asprintf_append(cust_headers, "Referer: %s\r\n", opts->referrer);
    for (int n = 0; opts->http_header_fields && opts->http_header_fields[n]; n++)
        cust_headers = ta_talloc_asprintf_append(cust_headers, "%s\r\n", opts->http_header_fields[n]);
    if (cust_headers[0])
        av_dict_set(dict, "headers", cust_headers, 0);
    ta_free(cust_headers);
}

void qv_setup_av_network_options(AVDictionary **dict, const char *target_fmt, struct qov_global *global,
                                 struct qv_log *log)
{
    void *tmp = ta_xnew_context(nullptr);
    struct stream_lavf_params *opts =
        (struct stream_lavf_params *)stream_get_config_group(tmp, global, &stream_lavf_conf);

    if (opts->useragent)
        av_dict_set(dict, "user_agent", opts->useragent, 0);
    if (opts->cookies_enabled) {
        char *file = opts->cookies_file;
        if (file && file[0])
            file = qv_get_user_path(tmp, global, file);
        char *cookies = cookies_lavf(tmp, global, log, file);
        if (cookies && cookies[0])
            av_dict_set(dict, "cookies", cookies, 0);
    }
    av_dict_set(dict, "tls_verify", opts->tls_verify ? "1" : "0", 0);
    set_user_path(dict, "ca_file", global, opts->tls_ca_file);
    set_user_path(dict, "cert_file", global, opts->tls_cert_file);
    set_user_path(dict, "key_file", global, opts->tls_key_file);
    set_headers(dict, opts);
    av_dict_set(dict, "icy", "1", 0);
    if (opts->timeout > 0) {
        if (target_fmt && strcmp(target_fmt, "rtsp") == 0) {
            QV_VERBOSE(log, "Broken FFmpeg RTSP API => not setting timeout.\n");
        } else {
            char buf[80];
            snprintf(buf, sizeof(buf), "%lld", (long long)(opts->timeout * 1e6));
            av_dict_set(dict, "timeout", buf, 0);
        }
    }
    if (opts->http_proxy && opts->http_proxy[0])
        av_dict_set(dict, "http_proxy", opts->http_proxy, 0);
    qv_set_avdict(dict, opts->avopts);
    ta_free(tmp);
}
