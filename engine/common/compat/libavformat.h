// libavformat as the engine uses it, on the releases it is built against
// (Debian 12 ships libavformat 59, FFmpeg 5.1). The engine's code calls the
// names below; where a release lacks one, it is bridged here.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/opt.h>
}

#if LIBAVFORMAT_VERSION_MAJOR < 59
#error "libavformat 59 (FFmpeg 5.1) or newer is needed"
#endif

// The name of the protocol behind an I/O context: the item name of the
// context's first child (the URL context). Null when there is none.
static inline const char *qv_avio_protocol_name(AVIOContext *avio)
{
    void *child = avio && avio->av_class ? av_opt_child_next(avio, nullptr) : nullptr;
    if (!child)
        return nullptr;
    const AVClass *cls = *(const AVClass *const *)child;
    return cls && cls->item_name ? cls->item_name(child) : nullptr;
}

// Whether the context can seek by time (the protocol gave it a time seek).
static inline bool qv_avio_has_read_seek(AVIOContext *avio)
{
    return avio->read_seek != nullptr;
}

// The input protocols libavformat was built with, in its order: calls
// fn(name, ctx) for each.
template <typename Fn>
static inline void qv_avio_for_each_input_protocol(Fn fn)
{
    void *opaque = nullptr;
    while (const char *name = avio_enum_protocols(&opaque, 0))
        fn(name);
}

// Every demuxer libavformat was built with, in its order.
template <typename Fn>
static inline void qv_av_for_each_demuxer(Fn fn)
{
    void *opaque = nullptr;
    while (const AVInputFormat *fmt = av_demuxer_iterate(&opaque))
        fn(fmt);
}

// Side data attached to a stream (display matrix, Dolby Vision record,
// replay gain); null when the stream has none of that type.
static inline const uint8_t *qv_av_stream_side_data(const AVStream *st, enum AVPacketSideDataType type,
                                                    size_t *size)
{
    for (int n = 0; n < st->nb_side_data; n++) {
        if (st->side_data[n].type == type) {
            if (size)
                *size = st->side_data[n].size;
            return st->side_data[n].data;
        }
    }
    return nullptr;
}
