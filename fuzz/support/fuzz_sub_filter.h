// Runs one subtitle text filter over an ASS event packet made from fuzz
// input: the filter must answer with the packet, a new one or none, and a
// new packet never grows.
#pragma once

#include <stdlib.h>
#include <string.h>

#include <string>

#include "demux/packet.h"
#include "fuzz_engine.h"
#include "sub/sd_filter.h"
#include "ta/ta.h"

inline void fuzz_run_sub_filter(const sd_filter_functions *driver, sd_filter_opts *opts, bstr text)
{
    static const char *const format = "Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text";
    std::string line = "0,0,Default,,0,0,0,," + std::string((const char *)text.start, text.len);
    void *ctx = ta_new_context(nullptr);
    sd_filter *ft = ta_xnew(ctx, sd_filter);
    ft->global = fuzz_global();
    ft->log = ft->global->log;
    ft->opts = opts;
    ft->driver = driver;
    ft->codec = "ass";
    ft->event_format = ta_xstrdup(ft, format);
    if (driver->init(ft)) {
        demux_packet *in = new_demux_packet_from(nullptr, line.data(), line.size());
        demux_packet *out = in ? driver->filter(ft, in) : nullptr;
        if (out && out != in) {
            if (out->len > in->len)
                abort();  // the filters only remove
            free_demux_packet(out);
        }
        free_demux_packet(in);
        if (driver->uninit)
            driver->uninit(ft);
    }
    ta_free(ctx);
}
