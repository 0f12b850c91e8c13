// Network and other protocols through libavformat's I/O layer. Two rows:
// the protocols that are safe to reach from network content, and every
// other libavformat protocol (reachable only from the user's own URLs).
#include <string.h>

#include "common/compat/libavformat.h"
#include "common/msg.h"
#include "common/tags.h"
#include "demux/demux.h"
#include "misc/charset_conv.h"
#include "misc/path_utils.h"
#include "misc/thread_tools.h"
#include "stream/lavf_dict.h"
#include "stream/network_options.h"
#include "stream/stream_handlers.h"
#include "ta/ta.h"

// The charset of ICY titles: the demuxer's "metadata-codepage", under ta.
static const char *metadata_codepage(void *ta, struct qov_global *global)
{
    auto *opts = (struct demux_settings *)stream_get_config_group(ta, global, &demux_conf);
    return opts->meta_cp && opts->meta_cp[0] ? opts->meta_cp : "auto";
}

static int interrupt_cb(void *ctx)
{
    struct stream *stream = (struct stream *)ctx;
    return qv_cancel_test(stream->cancel);
}

static int fill_buffer(struct stream *s, void *buffer, int max_len)
{
    AVIOContext *avio = (AVIOContext *)s->priv;
    int r = avio_read_partial(avio, (unsigned char *)buffer, max_len);
    return r < 1 ? -1 : r;
}

static int write_buffer(struct stream *s, void *buffer, int len)
{
    AVIOContext *avio = (AVIOContext *)s->priv;
    avio_write(avio, (const unsigned char *)buffer, len);
    avio_flush(avio);
    return avio->error ? -1 : len;
}

static int seek(struct stream *s, int64_t newpos)
{
    AVIOContext *avio = (AVIOContext *)s->priv;
    return avio_seek(avio, newpos, SEEK_SET) >= 0;
}

static int64_t get_size(struct stream *s)
{
    AVIOContext *avio = (AVIOContext *)s->priv;
    return avio_size(avio);
}

static void close_f(struct stream *s)
{
    AVIOContext *avio = (AVIOContext *)s->priv;
    avio_close(avio);
}

// A context option as a new string under ta (searching the children);
// null when not set.
static char *get_avio_option(void *ta, AVIOContext *avio, const char *name)
{
    uint8_t *value = nullptr;
    if (av_opt_get(avio, name, AV_OPT_SEARCH_CHILDREN, &value) < 0)
        return nullptr;
    char *res = ta_xstrdup(ta, (char *)value);
    av_free(value);
    return res;
}

// "Name: value" header lines become tags.
static void parse_icy_headers(struct qv_tags *tags, const char *headers)
{
    bstr rest = bstr0(headers);
    while (rest.len) {
        bstr line = bstr_strip_linebreaks(bstr_splitchar(rest, &rest, '\n'));
        bstr key, value;
        if (bstr_split_tok(line, ": ", &key, &value))
            qv_tags_set_bstr(tags, key, value);
    }
}

// The title of an ICY packet ("StreamTitle='...';"), in UTF-8.
static void parse_icy_title(struct stream *s, struct qv_tags *tags, const char *packet)
{
    bstr data = bstr0(packet);
    int start = bstr_find(data, bstr0("StreamTitle='"));
    if (start < 0)
        return;
    data = bstr_cut(data, start + 13);
    int end = bstr_find(data, bstr0("';"));
    if (end < 0)
        end = (int)data.len - 1;
    bstr title = bstr_splice(data, 0, end);
    void *tmp = ta_xnew_context(nullptr);
    const char *cs = qv_charset_guess(tmp, s->log, title, metadata_codepage(tmp, s->global), 0);
    bstr utf8 = title;
    if (cs && !qv_charset_is_utf8(cs))
        utf8 = qv_iconv_to_utf8(s->log, title, cs, 0);
    qv_tags_set_bstr(tags, bstr0("icy-title"), utf8);
    if (utf8.start != title.start)
        ta_free(utf8.start);
    ta_free(tmp);
}

static int get_metadata(struct stream *s, struct qv_tags **out)
{
    AVIOContext *avio = (AVIOContext *)s->priv;
    void *tmp = ta_xnew_context(nullptr);
    char *headers = get_avio_option(tmp, avio, "icy_metadata_headers");
    char *packet = get_avio_option(tmp, avio, "icy_metadata_packet");
    bool has_packet = packet && packet[0] && strcmp(packet, "-") != 0;
    bool headers_only = headers && headers[0] && !(packet && packet[0]);
    int res = -1;
    if (has_packet || headers_only) {
        struct qv_tags *tags = ta_xnew(nullptr, struct qv_tags);
        if (headers)
            parse_icy_headers(tags, headers);
        if (has_packet) {
            parse_icy_title(s, tags, packet);
            // Report the same packet only once.
            av_opt_set(avio, "icy_metadata_packet", "-", AV_OPT_SEARCH_CHILDREN);
        }
        *out = tags;
        res = 1;
    }
    ta_free(tmp);
    return res;
}

static bool has_time_seek(AVIOContext *avio)
{
    static const char *const time_seek_protocols[] = {"rtmp", "rtmpt", "rtmpe", "rtmpte", "rtmps", "rtmpts", "mmsh",
                                                      nullptr};
    const char *proto = qv_avio_protocol_name(avio);
    for (int n = 0; proto && time_seek_protocols[n]; n++) {
        if (strcmp(proto, time_seek_protocols[n]) == 0)
            return qv_avio_has_read_seek(avio);
    }
    return false;
}

static int control(struct stream *s, int cmd, void *arg)
{
    AVIOContext *avio = (AVIOContext *)s->priv;
    switch (cmd) {
    case STREAM_CMD_TIME_SEEK: {
        struct stream_time_seek *ts = (struct stream_time_seek *)arg;
        if (avio_seek_time(avio, ts->stream_index, ts->timestamp, ts->flags) < 0)
            return -1;
        stream_drop_buffers(s);
        return 1;
    }
    case STREAM_CMD_HAS_TIME_SEEK:
        return has_time_seek(avio) ? 1 : -1;
    case STREAM_CMD_GET_METADATA:
        return get_metadata(s, (struct qv_tags **)arg);
    }
    return -1;
}

// "mms://" and WebDAV URLs under the names libavformat knows.
static char *rewrite_url(void *ta, bstr url)
{
    static const struct {
        const char *from, *to;
    } rewrites[] = {
        {"mms://", "mmsh://"},      {"mmshttp://", "mmsh://"}, {"dav://", "http://"},
        {"webdav://", "http://"},   {"davs://", "https://"},   {"webdavs://", "https://"},
    };
    for (const auto &r : rewrites) {
        bstr rest = url;
        if (bstr_eatstart0(&rest, r.from))
            return ta_xasprintf(ta, "%s%.*s", r.to, BSTR_P(rest));
    }
    return bstrto0(ta, url);
}

static bool needs_escaping(bstr url)
{
    static const char *const escaped_protocols[] = {"http", "https", "mmsh", "mmshttp", "httpproxy", nullptr};
    bstr proto = qv_split_proto(url, nullptr);
    for (int n = 0; escaped_protocols[n]; n++) {
        if (bstr_equals0(proto, escaped_protocols[n]))
            return true;
    }
    return false;
}

static void take_context(struct stream *s, AVIOContext *avio)
{
    if (avio->av_class) {
        char *mime = get_avio_option(s, avio, "mime_type");
        if (mime && mime[0])
            s->mime_type = mime;
    }
    s->priv = avio;
    s->fill_buffer = fill_buffer;
    s->write_buffer = write_buffer;
    s->get_size = get_size;
    s->control = control;
    s->close = close_f;
    if (avio->seekable & AVIO_SEEKABLE_NORMAL) {
        s->seek = seek;
        s->seekable = true;
    }
    s->streaming = true;
    if (s->info == &stream_info_ffmpeg)
        s->is_network = true;
}

static int open_f(struct stream *s)
{
    s->seek = nullptr;
    s->seekable = false;
    if (!s->url || !s->url[0]) {
        QV_ERR(s->log, "No URL\n");
        return STREAM_OPEN_ERROR;
    }
    void *tmp = ta_xnew_context(nullptr);
    bstr url = bstr0(s->url);
    bstr_eatstart0(&url, "lavf://");
    bstr_eatstart0(&url, "ffmpeg://");

    if (bstr_startswith0(url, "rtsp:") || bstr_startswith0(url, "rtsps:")) {
        // The libavformat demuxer opens the URL itself.
        s->demuxer_name = ta_xstrdup(s, "lavf");
        s->lavf_format = ta_xstrdup(s, "rtsp");
        ta_free(tmp);
        return STREAM_OPEN_OK;
    }
    char *filename = rewrite_url(tmp, url);

    AVDictionary *dict = nullptr;
    av_dict_set(&dict, "reconnect", "1", 0);
    av_dict_set(&dict, "reconnect_delay_max", "7", 0);
    qv_setup_av_network_options(&dict, nullptr, s->global, s->log);
    AVIOInterruptCB cb = {.callback = interrupt_cb, .opaque = s};

    if (needs_escaping(bstr0(filename)))
        filename = qv_url_escape(tmp, filename, ":/?#[]@!$&'()*+,;=%");
    if (bstr_startswith0(bstr0(filename), "rtmp")) {
        s->demuxer_name = ta_xstrdup(s, "lavf");
        s->lavf_format = ta_xstrdup(s, "flv");
        av_dict_set(&dict, "timeout", "0", 0);
    }

    AVIOContext *avio = nullptr;
    int flags = s->mode == 1 ? AVIO_FLAG_WRITE : AVIO_FLAG_READ;
    int err = avio_open2(&avio, filename, flags, &cb, &dict);
    int res = STREAM_OPEN_ERROR;
    if (err < 0) {
        if (err == AVERROR_PROTOCOL_NOT_FOUND)
            QV_ERR(s->log, "Protocol not found. Make sure FFmpeg is compiled with networking support.\n");
    } else {
        qv_avdict_print_unset(s->log, QV_MSGL_V, dict);
        take_context(s, avio);
        res = STREAM_OPEN_OK;
    }
    av_dict_free(&dict);
    ta_free(tmp);
    return res;
}

// The safe protocols: for each libavformat protocol, the names it is
// reachable under.
static const char *const safe_protocol_table[][4] = {
    {"data", "data"},       {"gopher", "gopher"},
    {"gophers", "gophers"}, {"http", "http", "dav", "webdav"},
    {"httpproxy", "httpproxy"}, {"https", "https", "davs", "webdavs"},
    {"ipfs", "ipfs"},       {"ipns", "ipns"},
    {"mmsh", "mmsh", "mms", "mmshttp"}, {"mmst", "mmst"},
    {"rist", "rist"},       {"rtmp", "rtmp"},
    {"rtmpe", "rtmpe"},     {"rtmps", "rtmps"},
    {"rtmpt", "rtmpt"},     {"rtmpte", "rtmpte"},
    {"rtmpts", "rtmpts"},   {"rtp", "rtp"},
    {"srt", "srt"},         {"srtp", "srtp"},
};

static bool list_has(char **list, const char *name)
{
    for (int n = 0; list && list[n]; n++) {
        if (strcmp(list[n], name) == 0)
            return true;
    }
    return false;
}

static char **get_safe_protocols(void)
{
    char **lavf = qv_get_lavf_protocols();
    char **res = nullptr;
    int num = 0;
    for (int n = 0; lavf[n]; n++) {
        for (const auto &row : safe_protocol_table) {
            if (strcmp(lavf[n], row[0]) != 0)
                continue;
            for (int i = 1; i < 4 && row[i]; i++)
                qv_str_list_append(&res, &num, row[i]);
        }
    }
    char **demuxers = qv_get_lavf_demuxers();
    if (list_has(demuxers, "rtsp")) {
        qv_str_list_append(&res, &num, "rtsp");
        qv_str_list_append(&res, &num, "rtsps");
    }
    qv_str_list_append(&res, &num, nullptr);
    ta_free(demuxers);
    ta_free(lavf);
    return res;
}

static char **get_unsafe_protocols(void)
{
    char **lavf = qv_get_lavf_protocols();
    char **safe = get_safe_protocols();
    char **res = nullptr;
    int num = 0;
    for (int n = 0; lavf[n]; n++) {
        if (!list_has(safe, lavf[n]) && strcmp(lavf[n], "bluray") != 0 && strcmp(lavf[n], "dvd") != 0)
            qv_str_list_append(&res, &num, lavf[n]);
    }
    qv_str_list_append(&res, &num, "ffmpeg");
    qv_str_list_append(&res, &num, "lavf");
    qv_str_list_append(&res, &num, nullptr);
    ta_free(safe);
    ta_free(lavf);
    return res;
}

const struct stream_info stream_info_ffmpeg = {
    .name = "ffmpeg",
    .open = open_f,
    .get_protocols = get_safe_protocols,
    .can_write = true,
    .origin = STREAM_ORIGIN_NET,
};

const struct stream_info stream_info_ffmpeg_unsafe = {
    .name = "ffmpeg",
    .open = open_f,
    .get_protocols = get_unsafe_protocols,
    .can_write = true,
    .origin = STREAM_ORIGIN_UNSAFE,
};
