// The network options of the libavformat handlers and demuxer, and the
// reading of Netscape cookie files.
#pragma once

struct AVDictionary;
struct qov_global;
struct qv_log;
struct m_sub_options;

struct stream_lavf_params {
    char **avopts;
    char **http_header_fields;
    char *useragent;
    char *referrer;
    bool cookies_enabled;
    char *cookies_file;
    bool tls_verify;
    char *tls_ca_file;
    char *tls_cert_file;
    char *tls_key_file;
    double timeout;
    char *http_proxy;
};

extern const struct m_sub_options stream_lavf_conf;

// Adds the network options to the dictionary; target_fmt names the
// libavformat input format when one is known.
void qv_setup_av_network_options(struct AVDictionary **dict, const char *target_fmt, struct qov_global *global,
                                 struct qv_log *log);

// The cookies of a Netscape cookie file in libavformat's cookie text form;
// an empty string when there are none.
char *cookies_lavf(void *talloc_ctx, struct qov_global *global, struct qv_log *log, const char *file);
