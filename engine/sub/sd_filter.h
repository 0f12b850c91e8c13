// Text filters between the text subtitle decoder and libass: each sees a
// packet in ASS event line form and answers with it, a new packet or none.
#pragma once

#include <stdbool.h>

#include "misc/bstr.h"

struct demux_packet;
struct demux_packet_pool;
struct qov_global;
struct qv_log;
struct sd_filter;

// Option group "sub-filter".
struct sd_filter_opts {
    bool sub_filter_SDH;
    bool sub_filter_SDH_harder;
    char **sub_filter_SDH_enclosures;
    bool rf_enable;
    bool rf_plain;
    char **rf_items;
    char **jsre_items;
    bool rf_warn;
};

extern const struct m_sub_options qv_sub_filter_opts;

struct sd_filter_functions {
    bool (*init)(struct sd_filter *ft);     // false: not used
    struct demux_packet *(*filter)(struct sd_filter *ft, struct demux_packet *pkt);
    void (*uninit)(struct sd_filter *ft);   // may be null
};

struct sd_filter {
    struct qov_global *global;
    struct qv_log *log;
    struct demux_packet_pool *packet_pool;
    struct sd_filter_opts *opts;
    const struct sd_filter_functions *driver;
    void *priv;
    const char *codec;
    char *event_format;  // may be null
};

extern const struct sd_filter_functions sd_filter_sdh;
extern const struct sd_filter_functions sd_filter_regex;

// Fields before Text in a packet (commas in the format line minus one);
// -1 without a format.
int sd_ass_fmt_offset(const char *event_format);
// The Text field of a packet; empty (after a warning) when malformed.
bstr sd_ass_pkt_text(struct sd_filter *ft, struct demux_packet *pkt, int offset);
// Plain text of an ASS event text, written into the reusable *buf.
bstr sd_ass_to_plaintext(bstr *buf, void *buf_parent, bstr in);
