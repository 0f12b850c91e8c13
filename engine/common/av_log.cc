// FFmpeg's log messages routed into the engine's logs.
#include "common/av_log.h"

#include <pthread.h>
#include <stdio.h>
#include <string.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include "common/global.h"
#include "common/msg.h"
#include "misc/bstr.h"
#include "ta/ta.h"

// Process-wide: FFmpeg has one log callback for everything in the process.
static pthread_mutex_t log_lock = PTHREAD_MUTEX_INITIALIZER;
static qov_global *log_owner;
static qv_log *log_root, *log_decaudio, *log_decvideo, *log_demuxer;
static bool log_print_prefix = true;
static bstr log_buffer;

static int av_log_level_to_qv_level(int av_level)
{
    if (av_level > AV_LOG_VERBOSE)
        return QV_MSGL_TRACE;
    if (av_level > AV_LOG_INFO)
        return QV_MSGL_DEBUG;
    if (av_level > AV_LOG_WARNING)
        return QV_MSGL_V;
    if (av_level > AV_LOG_ERROR)
        return QV_MSGL_WARN;
    if (av_level > AV_LOG_FATAL)
        return QV_MSGL_ERR;
    return QV_MSGL_FATAL;
}

// The log for a logging object; called with the lock held.
static qv_log *get_av_log(void *ptr)
{
    if (!ptr)
        return log_root;
    const AVClass *avc = *(const AVClass **)ptr;
    if (!avc) {
        qv_msg(log_root, QV_MSGL_WARN,
               "av_log callback called with bad parameters (NULL AVClass).\n"
               "This is a bug in one of FFmpeg libraries used.\n");
        return log_root;
    }
    if (!strcmp(avc->class_name, "AVCodecContext")) {
        const AVCodecContext *s = (const AVCodecContext *)ptr;
        if (s->codec && av_codec_is_decoder(s->codec)) {
            if (s->codec->type == AVMEDIA_TYPE_AUDIO)
                return log_decaudio;
            if (s->codec->type == AVMEDIA_TYPE_VIDEO)
                return log_decvideo;
        }
    }
    if (!strcmp(avc->class_name, "AVFormatContext")) {
        const AVFormatContext *s = (const AVFormatContext *)ptr;
        if (s->iformat)
            return log_demuxer;
    }
    return log_root;
}

static const char *item_name(void *ptr)
{
    if (!ptr)
        return nullptr;
    const AVClass *avc = *(const AVClass **)ptr;
    if (!avc)
        return nullptr;
    return avc->item_name ? avc->item_name(ptr) : av_default_item_name(ptr);
}

void qv_msg_av_log_callback(void *ptr, int level, const char *fmt, va_list vl)
{
    int qv_level = av_log_level_to_qv_level(level);
    pthread_mutex_lock(&log_lock);
    if (!log_owner) {
        pthread_mutex_unlock(&log_lock);
        vfprintf(stderr, fmt, vl);
        return;
    }
    qv_log *log = get_av_log(ptr);
    if (qv_msg_test(log, qv_level)) {
        log_buffer.len = 0;
        bstr_xappend_vasprintf(log_root, &log_buffer, fmt, vl);
        if (log_buffer.len) {
            const char *prefix = log_print_prefix ? item_name(ptr) : nullptr;
            if (prefix)
                qv_msg(log, qv_level, "%s: %.*s", prefix, BSTR_P(log_buffer));
            else
                qv_msg(log, qv_level, "%.*s", BSTR_P(log_buffer));
            log_print_prefix = log_buffer.start[log_buffer.len - 1] == '\n';
        }
    }
    pthread_mutex_unlock(&log_lock);
}

void init_libav(qov_global *global)
{
    pthread_mutex_lock(&log_lock);
    if (!log_owner) {
        log_owner = global;
        log_root = qv_log_new(nullptr, global->log, "ffmpeg");
        log_decaudio = qv_log_new(log_root, log_root, "audio");
        log_decvideo = qv_log_new(log_root, log_root, "video");
        log_demuxer = qv_log_new(log_root, log_root, "demuxer");
        log_buffer = bstr{nullptr, 0};
        log_print_prefix = true;
        av_log_set_callback(qv_msg_av_log_callback);
    }
    pthread_mutex_unlock(&log_lock);
    avformat_network_init();
    avdevice_register_all();
}

void uninit_libav(qov_global *global)
{
    pthread_mutex_lock(&log_lock);
    if (log_owner == global) {
        av_log_set_callback(av_log_default_callback);
        log_owner = nullptr;
        ta_free(log_root);
        log_root = log_decaudio = log_decvideo = log_demuxer = nullptr;
        log_buffer = bstr{nullptr, 0};
    }
    pthread_mutex_unlock(&log_lock);
}
