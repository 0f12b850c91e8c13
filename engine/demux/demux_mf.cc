// Still images as a video: one image file, or a list of files named by an
// "mf://" URL (a "@" list file, a comma list, a numbered pattern or a glob).
// Each file is one keyframe packet; the frame rate is "mf-fps".
#include <ctype.h>
#include <glob.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "common/common.h"
#include "common/msg.h"
#include "demux/codec_tags.h"
#include "demux/demux.h"
#include "demux/packet.h"
#include "misc/bstr.h"
#include "misc/path_utils.h"
#include "stream/stream.h"
#include "ta/ta.h"

extern const struct demuxer_desc demuxer_desc_mf;

#define MF_MAX_FILE_SIZE (256 * 1024 * 1024)
#define MF_MAX_MISSES 5

struct mf_state {
    struct qv_log *log;
    struct sh_stream *sh;
    int next_index;
    int file_count;
    char **names;
    struct stream **streams;
};

static void mf_add(mf_state *mf, const char *fname)
{
    char *copy = ta_xstrdup(mf, fname);
    QV_TARRAY_APPEND(mf, mf->names, mf->file_count, copy);
}

static void add_if_present(mf_state *mf, const char *fname)
{
    if (qv_path_exists(fname) || qv_is_url(bstr0(fname)))
        mf_add(mf, fname);
    else
        QV_VERBOSE(mf->log, "file not found: '%s'\n", fname);
}

// Reads a "@" list file line by line. False when it is no list file.
static bool read_list_file(mf_state *mf, struct demuxer *d, const char *name)
{
    stream *s = stream_create(name, d->stream_origin, d->cancel, d->global);
    if (!s || s->is_directory) {
        free_stream(s);
        return false;
    }
    std::string line;
    bool done = false;
    while (!done) {
        char buf[512];
        int got = stream_read_peek(s, buf, sizeof(buf));
        if (got <= 0)
            done = true;
        int take = got;
        bool line_end = false;
        if (const char *nl = got > 0 ? (const char *)memchr(buf, '\n', got) : nullptr) {
            take = (int)(nl - buf) + 1;
            line_end = true;
        }
        if (take > 0) {
            line.append(buf, take);
            stream_read(s, buf, take);
        }
        if (!line_end && !done)
            continue;
        bstr text = bstr_strip(bstr{(unsigned char *)line.data(), line.size()});
        if (bstrchr(text, '\0') >= 0) {
            QV_ERR(mf->log, "invalid filename\n");
            break;
        }
        if (text.len) {
            char *fname = bstrto0(nullptr, text);
            add_if_present(mf, fname);
            ta_free(fname);
        }
        line.clear();
    }
    free_stream(s);
    return true;
}

// A numbered pattern: exactly one "%[.][NUM]d" (NUM up to 3 digits) besides
// any "%%". Fills the text around it (with "%%" as "%") and the number's
// printf conversion; false for any other pattern.
static bool split_pattern(const char *spec, std::string *prefix, std::string *suffix, std::string *conv)
{
    int convs = 0;
    std::string *out = prefix;
    for (const char *p = spec; *p; p++) {
        if (*p != '%') {
            out->push_back(*p);
            continue;
        }
        if (p[1] == '%') {
            out->push_back('%');
            p++;
            continue;
        }
        const char *q = p + 1;
        bool dot = *q == '.';
        q += dot;
        int digits = 0;
        while (digits < 3 && isdigit((unsigned char)q[digits]))
            digits++;
        if (q[digits] != 'd')
            return false;
        *conv = std::string("%") + (dot ? "." : "") + std::string(q, digits) + "d";
        convs++;
        out = suffix;
        p = q + digits;
    }
    return convs == 1;
}

static void search_pattern(mf_state *mf, const char *spec)
{
    std::string prefix, suffix, conv;
    if (!split_pattern(spec, &prefix, &suffix, &conv)) {
        QV_ERR(mf->log,
               "unsupported expr format: '%s' - exactly one format specifier of the form %%[.][NUM]d is "
               "expected\n",
               spec);
        return;
    }
    QV_INFO(mf->log, "search expr: %s\n", spec);
    size_t limit = strlen(spec) + 32;
    int misses = 0;
    for (int n = 0; misses < MF_MAX_MISSES; n++) {
        char number[32];
        snprintf(number, sizeof(number), conv.c_str(), n);
        std::string fname = prefix + number + suffix;
        if (fname.size() >= limit) {
            QV_ERR(mf->log, "format result too long: '%s'\n", spec);
            return;
        }
        if (qv_path_exists(fname.c_str())) {
            mf_add(mf, fname.c_str());
        } else {
            QV_VERBOSE(mf->log, "file not found: '%s'\n", fname.c_str());
            misses++;
        }
    }
}

static bool search_glob(mf_state *mf, const char *spec)
{
    std::string pattern = spec;
    if (!strchr(spec, '*'))
        pattern += "*";
    QV_INFO(mf->log, "search expr: %s\n", pattern.c_str());
    glob_t gg;
    if (glob(pattern.c_str(), 0, nullptr, &gg) != 0) {
        globfree(&gg);
        return false;
    }
    for (size_t n = 0; n < gg.gl_pathc; n++) {
        if (!qv_path_isdir(gg.gl_pathv[n]))
            mf_add(mf, gg.gl_pathv[n]);
    }
    globfree(&gg);
    return true;
}

// The files an mf:// list names; false when the open must fail.
static bool parse_list_spec(mf_state *mf, struct demuxer *d, const char *spec)
{
    if (spec[0] == '@') {
        if (read_list_file(mf, d, spec + 1))
            return true;
        QV_INFO(mf->log, "%s is not indirect filelist\n", spec + 1);
    }
    if (strchr(spec, ',')) {
        QV_INFO(mf->log, "filelist: %s\n", spec);
        bstr rest = bstr0(spec);
        for (;;) {
            int pos = bstrchr(rest, ',');
            bstr part = pos < 0 ? rest : bstr_splice(rest, 0, pos);
            char *fname = bstrto0(nullptr, part);
            add_if_present(mf, fname);
            ta_free(fname);
            if (pos < 0)
                break;
            rest = bstr_cut(rest, pos + 1);
        }
        return true;
    }
    if (qv_is_url(bstr0(spec)))
        return true;
    if (strchr(spec, '%')) {
        search_pattern(mf, spec);
        return true;
    }
    return search_glob(mf, spec);
}

// File extensions and the image codecs they name (first match wins).
static const struct {
    const char *type;
    const char *codec;
} type2format[] = {
    {"bmp", "bmp"},         {"dpx", "dpx"},          {"j2c", "jpeg2000"},   {"j2k", "jpeg2000"},
    {"jp2", "jpeg2000"},    {"jpc", "jpeg2000"},     {"jpeg", "mjpeg"},     {"jpg", "mjpeg"},
    {"jps", "mjpeg"},       {"jls", "ljpeg"},        {"thm", "mjpeg"},      {"db", "mjpeg"},
    {"pcd", "photocd"},     {"pfm", "pfm"},          {"phm", "phm"},        {"hdr", "hdr"},
    {"pcx", "pcx"},         {"png", "png"},          {"pns", "png"},        {"ptx", "ptx"},
    {"tga", "targa"},       {"tif", "tiff"},         {"tiff", "tiff"},      {"sgi", "sgi"},
    {"sun", "sunrast"},     {"ras", "sunrast"},      {"rs", "sunrast"},     {"ra", "sunrast"},
    {"im1", "sunrast"},     {"im8", "sunrast"},      {"im24", "sunrast"},   {"im32", "sunrast"},
    {"sunras", "sunrast"},  {"xbm", "xbm"},          {"pam", "pam"},        {"pbm", "pbm"},
    {"pgm", "pgm"},         {"pgmyuv", "pgmyuv"},    {"ppm", "ppm"},        {"pnm", "ppm"},
    {"gif", "gif"},         {"pix", "brender_pix"},  {"exr", "exr"},        {"pic", "pictor"},
    {"qoi", "qoi"},         {"xface", "xface"},      {"xwd", "xwd"},        {"svg", "svg"},
    {"webp", "webp"},       {"jxl", "jpegxl"},
};

static const char *codec_for_type(const char *type)
{
    for (const auto &row : type2format) {
        if (!strcasecmp(row.type, type))
            return row.codec;
    }
    return nullptr;
}

// The codec: the stream's MIME type, else the extension (only when the
// demuxer was asked for by name or forced).
static const char *probe_codec(mf_state *mf, struct demuxer *d, enum demux_check check)
{
    const char *mf_type = d->opts->mf_type;
    bool type_set = mf_type && mf_type[0];
    const char *codec = qv_map_mimetype_to_video_codec(d->stream->mime_type);
    if (codec && !type_set)
        return codec;
    if (check > DEMUX_LEVEL_REQUEST)
        return nullptr;
    bool report = check == DEMUX_LEVEL_REQUEST;
    const char *type = type_set ? mf_type : strrchr(mf->names[0], '.');
    if (!type_set && type)
        type++;
    if (!type) {
        if (report)
            QV_ERR(mf->log, "file type was not set! (try --mf-type=ext)\n");
        return nullptr;
    }
    codec = codec_for_type(type);
    if (!codec && report) {
        if (type_set)
            QV_ERR(mf->log, "--mf-type set to an unknown codec!\n");
        else
            QV_ERR(mf->log, "file type was not set! (try --mf-type=ext)\n");
    }
    return codec;
}

static int demux_open_mf(struct demuxer *demuxer, enum demux_check check)
{
    mf_state *mf = ta_xnew(demuxer, mf_state);
    mf->log = demuxer->log;
    stream *s = demuxer->stream;
    bool list_mode = !strncmp(s->url, "mf://", 5) && s->info && !strcmp(s->info->name, "mf");
    if (list_mode) {
        if (!parse_list_spec(mf, demuxer, s->url + 5))
            return -1;
        QV_INFO(mf->log, "number of files: %d\n", mf->file_count);
    } else {
        mf_add(mf, s->url);
        mf->streams = ta_xnew_array(mf, stream *, 1);
        mf->streams[0] = s;
    }
    if (!mf->file_count)
        return -1;
    const char *codec = probe_codec(mf, demuxer, check);
    if (!codec)
        return -1;
    sh_stream *sh = demux_alloc_sh_stream(SH_VIDEO);
    sh->codec->codec = codec;
    sh->codec->fps = demuxer->opts->mf_fps;
    sh->codec->reliable_fps = true;
    if (mf->file_count == 1) {
        QV_VERBOSE(mf->log, "Assuming this is an image format.\n");
        sh->is_image = true;
    }
    demux_add_sh_stream(demuxer, sh);
    mf->sh = sh;
    mf->next_index = 0;
    demuxer->priv = mf;
    demuxer->seekable = true;
    demuxer->duration = mf->file_count / demuxer->opts->mf_fps;
    return 0;
}

static bool demux_mf_read_packet(struct demuxer *demuxer, struct demux_packet **pkt)
{
    mf_state *mf = (mf_state *)demuxer->priv;
    if (mf->next_index >= mf->file_count)
        return false;
    int index = mf->next_index;
    stream *s = mf->streams ? mf->streams[index] : nullptr;
    bool own = !s;
    if (own)
        s = stream_create(mf->names[index], demuxer->stream_origin, demuxer->cancel, demuxer->global);
    demux_packet *dp = nullptr;
    if (s) {
        stream_seek(s, 0);
        void *tmp = ta_xnew(nullptr, char);
        bstr data = stream_read_complete(s, tmp, MF_MAX_FILE_SIZE);
        if (data.len)
            dp = new_demux_packet_from(demuxer->packet_pool, data.start, data.len);
        ta_free(tmp);
        if (own)
            free_stream(s);
    }
    mf->next_index++;
    if (!dp) {
        QV_ERR(mf->log, "error reading image file\n");
        return true;
    }
    dp->pts = index / demuxer->opts->mf_fps;
    dp->keyframe = true;
    dp->stream = mf->sh->index;
    *pkt = dp;
    return true;
}

static void demux_seek_mf(struct demuxer *demuxer, double seek_pts, int flags)
{
    mf_state *mf = (mf_state *)demuxer->priv;
    double frame = flags & DEMUX_SEEK_FRACTION ? seek_pts * (mf->file_count - 1) : seek_pts * demuxer->opts->mf_fps;
    int64_t newpos;
    if (flags & DEMUX_SEEK_FORWARD) {
        newpos = (int64_t)ceil(frame);
    } else {
        newpos = (int64_t)floor(frame);
        newpos = QV_MIN(newpos, (int64_t)mf->file_count - 1);
    }
    if (newpos < 0)
        newpos = 0;
    mf->next_index = (int)QV_MIN(newpos, (int64_t)mf->file_count);
}

static void demux_close_mf(struct demuxer *)
{
}

const struct demuxer_desc demuxer_desc_mf = {
    .name = "mf",
    .desc = "image files (mf)",
    .open = demux_open_mf,
    .read_packet = demux_mf_read_packet,
    .close = demux_close_mf,
    .seek = demux_seek_mf,
};
