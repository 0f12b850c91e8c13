// The libavformat demuxer: probing, opening and the demuxer's fields.
#include "demux/demux_lavf.h"

#include <math.h>
#include <string.h>
#include <strings.h>

#include <initializer_list>

#include "common/av_common.h"
#include "common/common.h"
#include "common/msg.h"
#include "common/tags.h"
#include "misc/charset_conv.h"
#include "misc/path_utils.h"
#include "options/m_config_core.h"
#include "options/tables/rows.h"
#include "stream/lavf_dict.h"
#include "stream/network_options.h"
#include "stream/stream.h"
#include "ta/ta.h"

#undef OPT_BASE_STRUCT
#define OPT_BASE_STRUCT demux_lavf_opts

OPT_CHOICES(probeinfo_choices, {"no", 0}, {"yes", 1}, {"auto", -1}, {"nostreams", -2});
OPT_CHOICES(rtsp_choices, {"lavf", 0}, {"udp", 1}, {"tcp", 2}, {"http", 3}, {"udp_multicast", 4});
OPT_CHOICES(linearize_choices, {"no", 0}, {"auto", -1}, {"yes", 1});

static const struct m_option demux_lavf_rows[] = {
    {OPT("demuxer-lavf-probesize", int, 0, probesize), OPT_RANGE(32, 2147483647)},
    {OPT("demuxer-lavf-probe-info", choice, 0, probeinfo), .priv = probeinfo_choices},
    {OPT("demuxer-lavf-format", string, 0, format)},
    {OPT("demuxer-lavf-analyzeduration", double, 0, analyzeduration), OPT_RANGE(0, 3600)},
    {OPT("demuxer-lavf-buffersize", int, 0, buffersize), OPT_RANGE(1, 10 * 1024 * 1024)},
    {OPT("demuxer-lavf-allow-mimetype", bool, 0, allow_mimetype)},
    {OPT("demuxer-lavf-probescore", int, 0, probescore), OPT_RANGE(1, 100)},
    {OPT("demuxer-lavf-hacks", bool, 0, hacks)},
    {OPT("demuxer-lavf-o", keyvalue_list, 0, avopts)},
    {OPT("sub-codepage", string, 0, sub_cp)},
    {OPT("rtsp-transport", choice, 0, rtsp_transport), .priv = rtsp_choices},
    {OPT("demuxer-lavf-linearize-timestamps", choice, 0, linearize_ts), .priv = linearize_choices},
    {OPT("demuxer-lavf-propagate-opts", bool, 0, propagate_opts)},
    {},
};

static const struct demux_lavf_opts demux_lavf_defaults = {
    .probeinfo = -1,
    .buffersize = 32768,
    .allow_mimetype = true,
    .probescore = AVPROBE_SCORE_MAX / 4 + 1,
    .hacks = true,
    .sub_cp = (char *)"auto",
    .rtsp_transport = 2,
    .linearize_ts = -1,
    .propagate_opts = true,
};

const struct m_sub_options demux_lavf_conf = {
    .opts = demux_lavf_rows,
    .size = sizeof(struct demux_lavf_opts),
    .defaults = &demux_lavf_defaults,
    .change_flags = UPDATE_DEMUXER,
};

#define PROBE_BUF_SIZE (10 * 1024 * 1024)

static const char *strip_url_prefix(const char *url)
{
    for (const char *prefix : {"ffmpeg://", "lavf://", "avdevice://", "av://"}) {
        if (!strncmp(url, prefix, strlen(prefix)))
            return url + strlen(prefix);
    }
    return url;
}

// The extension of the URL's path part (before "?" or "#"); "" when none.
static char *url_extension(void *ctx, const char *url)
{
    size_t end = strcspn(url, "?#");
    char *path = ta_xstrndup(ctx, url, end);
    char *dot = strrchr(path, '.');
    char *slash = strrchr(path, '/');
    return dot && (!slash || dot > slash) ? dot + 1 : (char *)"";
}

// A device URL ("av://format:filename") names the device's input format
// before the first ":"; lavf_url keeps the rest. False when there is no ":".
static bool split_device_url(demuxer *demuxer, lavf_state *priv, char **device_format)
{
    *device_format = nullptr;
    if (!priv->stream || !priv->stream->info || strcmp(priv->stream->info->name, "avdevice"))
        return true;
    char *colon = strchr(priv->lavf_url, ':');
    if (!colon) {
        QV_FATAL(demuxer->log, "Must specify filename in 'format:filename' form\n");
        return false;
    }
    *device_format = ta_xstrndup(priv, priv->lavf_url, colon - priv->lavf_url);
    priv->lavf_url = ta_xstrdup(priv, colon + 1);
    return true;
}

static bool pick_forced_format(demuxer *demuxer, lavf_state *priv, const char *device_format,
                               const char **format)
{
    const char *name = priv->opts->format && priv->opts->format[0] ? priv->opts->format : nullptr;
    if (!name && priv->stream && priv->stream->lavf_format)
        name = priv->stream->lavf_format;
    if (!name)
        name = device_format;
    *format = name;
    if (!name)
        return true;
    if (!strcmp(name, "help")) {
        QV_INFO(demuxer->log, "Available lavf input formats:\n");
        qv_av_for_each_demuxer([&](const AVInputFormat *fmt) {
            QV_INFO(demuxer->log, "%15s : %s\n", fmt->name, fmt->long_name);
        });
        return false;
    }
    priv->avif = av_find_input_format(name);
    if (!priv->avif) {
        QV_FATAL(demuxer->log, "Unknown lavf format %s\n", name);
        return false;
    }
    return true;
}

// The format's hack row, for the URL's extension: AVIF images get the
// stream probe that MP4 skips.
static void take_format_hack(lavf_state *priv, const char *mime, const char *ext)
{
    priv->hack = format_hack{};
    const format_hack *h = priv->opts->hacks ? lavf_find_format_hack(priv->avif->name, mime) : nullptr;
    if (h)
        priv->hack = *h;
    if (!strcasecmp(ext, "avif"))
        priv->hack.skip_find_stream_info = false;
}

// Peeks growing amounts of the stream until a format is accepted.
static void probe_format(demuxer *demuxer, lavf_state *priv, enum demux_check check, const char *mime)
{
    void *tmp = ta_xnew(nullptr, char);
    char *ext = url_extension(tmp, priv->lavf_url);
    bool by_name = check < DEMUX_LEVEL_NORMAL || !strcasecmp(ext, "m3u8") || !strcasecmp(ext, "m3u");
    AVProbeData avpd = {
        .filename = by_name ? priv->lavf_url : "",
        .mime_type = priv->opts->allow_mimetype ? mime : nullptr,
    };
    // The buffer grows with each request, so a small input costs little.
    uint8_t *buf = nullptr;
    int nsize = 0;
    while (true) {
        int request = QV_MIN(QV_MAX(2048, nsize * 2), PROBE_BUF_SIZE);
        uint8_t *grown = (uint8_t *)av_realloc(buf, request + AVPROBE_PADDING_SIZE);
        if (!grown)
            break;
        avpd.buf = buf = grown;
        int got = priv->stream ? stream_read_peek(priv->stream, buf, request) : 0;
        bool exhausted = got <= nsize;
        nsize = got;
        memset(buf + got, 0, AVPROBE_PADDING_SIZE);
        avpd.buf_size = got;
        int score = 0;
        priv->avif = av_probe_input_format2(&avpd, got > 0, &score);
        if (priv->avif) {
            QV_VERBOSE(demuxer->log, "Found '%s' at score=%d size=%d%s.\n", priv->avif->name, score, got, "");
            take_format_hack(priv, mime, ext);
            if (score >= priv->opts->probescore)
                break;
            if (priv->hack.min_score && score >= priv->hack.min_score &&
                !(priv->hack.score_at_end_only && !exhausted))
                break;
            priv->avif = nullptr;
            priv->hack = format_hack{};
        }
        if (exhausted || got >= PROBE_BUF_SIZE)
            break;
    }
    av_free(buf);
    ta_free(tmp);
}

// Subtitle text in another charset becomes a UTF-8 memory stream.
static void convert_charset(demuxer *demuxer, lavf_state *priv)
{
    const char *cp = priv->opts->sub_cp;
    if (!cp || qv_charset_is_utf8(cp) || !priv->stream)
        return;
    void *tmp = ta_xnew(nullptr, char);
    bstr data = stream_read_complete(priv->stream, tmp, 128 * 1024 * 1024);
    if (!data.start) {
        QV_WARN(demuxer->log, "File too big (or error reading) - skip charset probing.\n");
        ta_free(tmp);
        return;
    }
    void *alloc = nullptr;
    cp = qv_charset_guess(tmp, demuxer->log, data, cp, 0);
    if (cp && !qv_charset_is_utf8(cp))
        QV_INFO(demuxer->log, "Using subtitle charset: %s\n", cp);
    if (cp && !qv_charset_is_utf16(cp) && !qv_charset_is_utf8(cp)) {
        bstr conv = qv_iconv_to_utf8(demuxer->log, data, cp, QV_CONV_REPORT_ERRORS);
        if (conv.start && conv.start != data.start)
            alloc = conv.start;
        if (conv.start)
            data = conv;
    }
    priv->stream = stream_memory_open(demuxer->global, data.start, (int)data.len);
    priv->owns_stream = true;
    ta_free(alloc);
    ta_free(tmp);
}

// The subtitle file of an index name: "x.idx" gives "x.sub" ("X.IDX" gives
// "X.SUB"); null when the name has no three-letter extension.
static char *replace_idx_ext(void *ta_parent, bstr name)
{
    if (name.len < 4 || name.start[name.len - 4] != '.')
        return nullptr;
    bool upper = !memcmp(name.start + name.len - 3, "IDX", 3);
    return ta_xasprintf(ta_parent, "%.*s.%s", (int)name.len - 4, name.start, upper ? "SUB" : "sub");
}

// The subtitle file that goes with a vobsub index, for libavformat, whose
// own rule only knows names ending in the index extension.
static void set_vobsub_sub_name(demuxer *demuxer, lavf_state *priv, AVDictionary **dopts)
{
    void *tmp = ta_xnew(nullptr, char);
    const char *url = priv->lavf_url;
    const char *query = strchr(url, '?');
    char *sub_name = nullptr;
    if (qv_is_url(bstr0(url)) && query) {
        char *base = replace_idx_ext(tmp, bstr{(unsigned char *)url, (size_t)(query - url)});
        if (base)
            sub_name = ta_xasprintf(tmp, "%s?%s", base, query + 1);
    } else {
        sub_name = replace_idx_ext(tmp, bstr0(url));
    }
    if (!sub_name)
        sub_name = ta_xasprintf(tmp, "%s.sub", url);
    QV_VERBOSE(demuxer->log, "Assuming associated .sub file: %s\n", sub_name);
    av_dict_set(dopts, "sub_name", sub_name, 0);
    ta_free(tmp);
}

// The context's options before it is opened.
static bool setup_context(demuxer *demuxer, lavf_state *priv, AVDictionary **dopts)
{
    AVFormatContext *avfc = priv->avfc;
    if (demuxer->opts->index_mode == 0)
        avfc->flags |= AVFMT_FLAG_IGNIDX;
    if (priv->opts->probesize && av_opt_set_int(avfc, "probesize", priv->opts->probesize, 0) < 0)
        QV_ERR(demuxer->log, "couldn't set option probesize to %u\n", priv->opts->probesize);
    double analyze = priv->opts->analyzeduration ? priv->opts->analyzeduration : priv->hack.analyze_secs;
    if (analyze > 0 && av_opt_set_int(avfc, "analyzeduration", (int64_t)(analyze * AV_TIME_BASE), 0) < 0)
        QV_ERR(demuxer->log, "demux_lavf, couldn't set option analyzeduration to %f\n", analyze);
    if (priv->hack.extension_picky_off) {
        bool user_set = false;
        for (int n = 0; priv->opts->avopts && priv->opts->avopts[n * 2]; n++)
            user_set |= !strncmp(priv->opts->avopts[n * 2], "extension_picky", 15);
        if (!user_set) {
            av_dict_set(dopts, "extension_picky", "0", 0);
            QV_VERBOSE(demuxer->log, "Option extension_picky=0 was set due to known FFmpeg bugs\n");
        }
    }
    if ((priv->avif_flags & AVFMT_NOFILE) || priv->hack.lavf_opens_url) {
        qv_setup_av_network_options(dopts, priv->avif->name, demuxer->global, demuxer->log);
        demuxer->seekable = true;
    } else {
        void *buffer = av_malloc(priv->opts->buffersize);
        if (!buffer)
            return false;
        priv->pb = avio_alloc_context((unsigned char *)buffer, priv->opts->buffersize, 0, demuxer, lavf_io_read,
                                      nullptr, lavf_io_seek);
        if (!priv->pb) {
            av_free(buffer);
            return false;
        }
        priv->pb->read_seek = lavf_io_read_seek;
        priv->pb->seekable = demuxer->seekable ? AVIO_SEEKABLE_NORMAL : 0;
        avfc->pb = priv->pb;
        if (stream_control(priv->stream, STREAM_CMD_HAS_TIME_SEEK, nullptr) >= 1)
            demuxer->seekable = true;
        demuxer->seekable |= priv->hack.read_whole_file;
    }
    static const char *const transports[] = {nullptr, "udp", "tcp", "http", "udp_multicast"};
    int tr = priv->opts->rtsp_transport;
    if (lavf_format_has_name(priv->avif->name, "rtsp") && tr >= 1 && tr <= 4)
        av_dict_set(dopts, "rtsp_transport", transports[tr], 0);
    if (lavf_format_has_name(priv->avif->name, "vobsub"))
        set_vobsub_sub_name(demuxer, priv, dopts);
    avfc->interrupt_callback = AVIOInterruptCB{.callback = lavf_interrupt_cb, .opaque = demuxer};
    avfc->opaque = demuxer;
    if (demuxer->access_references) {
        priv->saved_io_open = avfc->io_open;
        priv->saved_io_close2 = avfc->io_close2;
        avfc->io_open = lavf_nested_io_open;
        avfc->io_close2 = lavf_nested_io_close2;
    } else {
        avfc->io_open = lavf_block_io_open;
    }
    qv_set_avdict(dopts, priv->opts->avopts);
    if (av_dict_copy(&priv->open_options, *dopts, 0) < 0) {
        QV_ERR(demuxer->log, "av_dict_copy() failed\n");
        return false;
    }
    return true;
}

static void preread_unseekable(demuxer *demuxer, lavf_state *priv)
{
    if (!priv->hack.preread_if_unseekable || !priv->pb || (priv->pb->seekable & AVIO_SEEKABLE_NORMAL))
        return;
    QV_VERBOSE(demuxer->log, "Non-seekable demuxer pre-read hack...\n");
    int size = 65536, got = 0;
    while (true) {
        got = stream_peek(priv->stream, size);
        if (got < size || size >= 256 * 1024 * 1024)
            break;
        size *= 2;
    }
    QV_VERBOSE(demuxer->log, "...did read %d bytes.\n", got);
}

static bool find_stream_info(demuxer *demuxer, lavf_state *priv)
{
    int mode = priv->opts->probeinfo;
    bool run = mode == 1 || (mode == -1 && !priv->hack.skip_find_stream_info) ||
               (mode == -2 && priv->avfc->nb_streams == 0);
    if (demuxer->params && demuxer->params->skip_stream_probe)
        run = false;
    if (!run)
        return true;
    if (avformat_find_stream_info(priv->avfc, nullptr) < 0) {
        QV_ERR(demuxer->log, "av_find_stream_info() failed\n");
        return false;
    }
    QV_VERBOSE(demuxer->log, "avformat_find_stream_info() finished after %lld bytes.\n",
               priv->stream ? (long long)stream_tell(priv->stream) : 0LL);
    return true;
}

static void set_duration(demuxer *demuxer, lavf_state *priv)
{
    double av_max = 0, all_max = 0;
    for (unsigned n = 0; n < priv->avfc->nb_streams; n++) {
        AVStream *st = priv->avfc->streams[n];
        if (st->duration <= 0)
            continue;
        double d = st->duration * av_q2d(st->time_base);
        all_max = QV_MAX(all_max, d);
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO || st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            av_max = QV_MAX(av_max, d);
    }
    double duration = av_max > 0 ? av_max : all_max;
    if (duration <= 0 && priv->avfc->duration > 0)
        duration = (double)priv->avfc->duration / AV_TIME_BASE;
    if (duration > 0)
        demuxer->duration = duration;
    else if (priv->hack.unseekable_without_duration)
        demuxer->seekable = false;
}

// The programme the player plays by default: that of the first video
// stream, else of the first audio stream; null for none.
static AVProgram *default_programme(AVFormatContext *avfc)
{
    for (enum AVMediaType type : {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO}) {
        for (unsigned n = 0; n < avfc->nb_streams; n++) {
            if (avfc->streams[n]->codecpar->codec_type != type)
                continue;
            if (AVProgram *prog = av_find_program_from_stream(avfc, nullptr, (int)n))
                return prog;
        }
    }
    return nullptr;
}

// Without the stream probe the context has no start time; the streams'
// own start times (the first packets' times, which demuxers such as mov
// know from their index) give it: the earliest of audio and video, else of
// any stream, else 0.
static double first_packets_start_time(AVFormatContext *avfc)
{
    double start[2] = {QV_NOPTS_VALUE, QV_NOPTS_VALUE};
    for (unsigned n = 0; n < avfc->nb_streams; n++) {
        AVStream *st = avfc->streams[n];
        if (st->start_time == AV_NOPTS_VALUE)
            continue;
        enum AVMediaType type = st->codecpar->codec_type;
        double t = st->start_time * av_q2d(st->time_base);
        double *slot = &start[type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO ? 0 : 1];
        *slot = *slot == QV_NOPTS_VALUE ? t : QV_MIN(*slot, t);
    }
    double res = start[0] != QV_NOPTS_VALUE ? start[0] : start[1];
    return res == QV_NOPTS_VALUE ? 0 : res;
}

// With several programmes, each may run on a clock of its own: the start is
// that of the audio and video of the programme played by default (the
// earliest start over all programmes would put the played one far into the
// file). NOPTS when there is no such start.
static double programme_start_time(demuxer *demuxer, AVFormatContext *avfc)
{
    AVProgram *prog = avfc->nb_programs > 1 ? default_programme(avfc) : nullptr;
    double start = QV_NOPTS_VALUE;
    for (unsigned n = 0; prog && n < prog->nb_stream_indexes; n++) {
        AVStream *st = avfc->streams[prog->stream_index[n]];
        enum AVMediaType type = st->codecpar->codec_type;
        if ((type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) || st->start_time == AV_NOPTS_VALUE)
            continue;
        double t = st->start_time * av_q2d(st->time_base);
        start = start == QV_NOPTS_VALUE ? t : QV_MIN(start, t);
    }
    if (start != QV_NOPTS_VALUE)
        QV_VERBOSE(demuxer->log, "Start time of programme %d: %f\n", prog->id, start);
    return start;
}

static void export_file_data(demuxer *demuxer, lavf_state *priv)
{
    AVFormatContext *avfc = priv->avfc;
    for (unsigned i = 0; i < avfc->nb_chapters; i++) {
        AVChapter *c = avfc->chapters[i];
        AVDictionaryEntry *t = av_dict_get(c->metadata, "title", nullptr, 0);
        int index = demuxer_add_chapter(demuxer, t ? t->value : "", i, c->start * av_q2d(c->time_base));
        qv_tags_move_from_av_dictionary(demuxer->chapters[index].metadata, &c->metadata);
    }
    lavf_add_new_streams(demuxer);
    qv_tags_move_from_av_dictionary(demuxer->metadata, &avfc->metadata);
    demuxer->timestamps_may_reset = priv->avif_flags & (AVFMT_TS_DISCONT | AVFMT_NOTIMESTAMPS);
    if (avfc->start_time != AV_NOPTS_VALUE)
        demuxer->start_time = (double)avfc->start_time / AV_TIME_BASE;
    else
        demuxer->start_time = first_packets_start_time(avfc);
    double programme_start = programme_start_time(demuxer, avfc);
    if (programme_start != QV_NOPTS_VALUE)
        demuxer->start_time = programme_start;
    demuxer->all_data_read = priv->hack.read_whole_file;
    if (avfc->ctx_flags & AVFMTCTX_UNSEEKABLE)
        demuxer->seekable = false;
    demuxer->is_network |= priv->hack.network_format;
    if (priv->hack.never_seekable)
        demuxer->seekable = false;
    set_duration(demuxer, priv);
    if (priv->avif_flags & AVFMT_NOTIMESTAMPS) {
        QV_WARN(demuxer->log, "This format is marked by FFmpeg as having no timestamps!\n"
                              "FFmpeg will likely make up its own broken timestamps. For\n"
                              "video streams you can correct this with:\n"
                              "    --no-correct-pts --container-fps-override=VALUE\n"
                              "with VALUE being the real framerate of the stream. You can\n"
                              "expect seeking and buffering estimation to be generally\n"
                              "broken as well.\n");
    }
}

// Probes the format (or takes the forced one) and fills priv->hack.
static bool detect_format(demuxer *demuxer, lavf_state *priv, const char *device_format,
                          enum demux_check check)
{
    const char *mime = priv->opts->allow_mimetype && priv->stream && priv->stream->mime_type
                           ? priv->stream->mime_type
                           : "";
    const char *forced = nullptr;
    if (!pick_forced_format(demuxer, priv, device_format, &forced))
        return false;
    if (forced) {
        QV_VERBOSE(demuxer->log, "Found '%s' at score=%d size=%d%s.\n", priv->avif->name, 100, 0, " (forced)");
        void *tmp = ta_xnew(nullptr, char);
        take_format_hack(priv, mime, url_extension(tmp, priv->lavf_url));
        ta_free(tmp);
    } else {
        probe_format(demuxer, priv, check, mime);
        if (priv->avif && priv->hack.blacklisted) {
            QV_VERBOSE(demuxer->log, "Format blacklisted.\n");
            priv->avif = nullptr;
        }
    }
    if (!priv->avif) {
        QV_VERBOSE(demuxer->log, "No format found, try lowering probescore or forcing the format.\n");
        return false;
    }
    if (priv->opts->hacks)
        priv->avif_flags = priv->avif->flags | priv->hack.extra_input_flags;
    priv->linearize = priv->opts->linearize_ts;
    if (priv->linearize < 0 && !priv->hack.linearize_timestamps)
        priv->linearize = 0;
    demuxer->filetype = priv->avif->name;
    return true;
}

int lavf_open_entry(demuxer *demuxer, enum demux_check check)
{
    lavf_state *priv = ta_xnew(demuxer, lavf_state);
    demuxer->priv = priv;
    priv->opts = (demux_lavf_opts *)m_config_cache_alloc(priv, demuxer->global, &demux_lavf_conf)->opts;
    priv->stream = demuxer->stream;
    priv->lavf_url = ta_xstrdup(priv, strip_url_prefix(priv->stream ? priv->stream->url : demuxer->filename));
    char *device_format = nullptr;
    if (!split_device_url(demuxer, priv, &device_format))
        return -1;
    if (!detect_format(demuxer, priv, device_format, check))
        return -1;
    if (priv->hack.guess_charset)
        convert_charset(demuxer, priv);
    priv->avfc = avformat_alloc_context();
    if (!priv->avfc)
        return -1;
    AVDictionary *dopts = nullptr;
    if (!setup_context(demuxer, priv, &dopts)) {
        av_dict_free(&dopts);
        return -1;
    }
    preread_unseekable(demuxer, priv);
    if (avformat_open_input(&priv->avfc, priv->lavf_url, priv->avif, &dopts) < 0) {
        QV_ERR(demuxer->log, "avformat_open_input() failed\n");
        av_dict_free(&dopts);
        return -1;
    }
    qv_avdict_print_unset(demuxer->log, QV_MSGL_V, dopts);
    av_dict_free(&dopts);
    if (!find_stream_info(demuxer, priv))
        return -1;
    export_file_data(demuxer, priv);
    if (demuxer->all_data_read) {
        demux_close_stream(demuxer);
        if (priv->owns_stream)
            free_stream(priv->stream);
        priv->stream = nullptr;
        priv->owns_stream = false;
    }
    return 0;
}
