// libavutil 57 (FFmpeg 5.1) lacks the frame flag bits for interlacing and
// the chroma-location-to-position function of newer releases; these give the
// engine the newer shape on top of the old fields.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#ifndef AV_FRAME_FLAG_INTERLACED
#define AV_FRAME_FLAG_INTERLACED (1 << 3)
#define AV_FRAME_FLAG_TOP_FIELD_FIRST (1 << 4)
#define QOV_COMPAT_FRAME_FIELDS 1
#endif

// The frame's interlacing flags, as newer libavutil keeps them in flags.
static inline int qv_av_frame_field_flags(const AVFrame *f)
{
#ifdef QOV_COMPAT_FRAME_FIELDS
    return (f->interlaced_frame ? AV_FRAME_FLAG_INTERLACED : 0) |
           (f->top_field_first ? AV_FRAME_FLAG_TOP_FIELD_FIRST : 0);
#else
    return f->flags & (AV_FRAME_FLAG_INTERLACED | AV_FRAME_FLAG_TOP_FIELD_FIRST);
#endif
}

static inline void qv_av_frame_set_field_flags(AVFrame *f, int flags)
{
#ifdef QOV_COMPAT_FRAME_FIELDS
    f->interlaced_frame = !!(flags & AV_FRAME_FLAG_INTERLACED);
    f->top_field_first = !!(flags & AV_FRAME_FLAG_TOP_FIELD_FIRST);
#else
    f->flags = (f->flags & ~(AV_FRAME_FLAG_INTERLACED | AV_FRAME_FLAG_TOP_FIELD_FIRST)) | flags;
#endif
}

// av_chroma_location_enum_to_pos of newer libavutil (libavcodec's older name).
static inline int qv_av_chroma_location_enum_to_pos(int *xpos, int *ypos, enum AVChromaLocation pos)
{
    return avcodec_enum_to_chroma_pos(xpos, ypos, pos);
}

// The frame's duration in its time base; libavutil 57 keeps it as pkt_duration.
static inline int64_t qv_av_frame_duration(const AVFrame *f)
{
#if LIBAVUTIL_VERSION_MAJOR < 58
    return f->pkt_duration;
#else
    return f->duration;
#endif
}
