// Playlist files (M3U, reference INI, PLS, Internet shortcuts, plain text)
// and directories become playlists of the demuxer; "qov" URLs give a
// one-entry playlist and "null" URLs nothing at all.
#include "demux/demux_playlist.h"

#include <string.h>
#include <strings.h>

#include <initializer_list>

#include "common/common.h"
#include "common/global.h"
#include "common/msg.h"
#include "misc/charset_conv.h"
#include "misc/path_utils.h"
#include "options/m_config_core.h"
#include "options/options.h"
#include "options/tables/rows.h"
#include "player/playlist.h"
#include "stream/stream.h"
#include "ta/ta.h"

#undef OPT_BASE_STRUCT
#define OPT_BASE_STRUCT demux_playlist_opts

OPT_CHOICES(dir_mode_choices, {"auto", DIR_AUTO}, {"lazy", DIR_LAZY}, {"recursive", DIR_RECURSIVE},
            {"ignore", DIR_IGNORE});
OPT_STRINGS(directory_filter_default, "video", "audio", "image", "archive", "playlist");

static const struct m_option demux_playlist_rows[] = {
    {OPT("directory-mode", choice, 0, dir_mode), .priv = dir_mode_choices},
    {OPT("directory-filter-types", string_list, 0, directory_filter)},
    {},
};

static const struct demux_playlist_opts demux_playlist_defaults = {
    .dir_mode = DIR_AUTO,
    .directory_filter = OPT_STRINGS_VALUE(directory_filter_default),
};

const struct m_sub_options demux_playlist_conf = {
    .opts = demux_playlist_rows,
    .size = sizeof(struct demux_playlist_opts),
    .defaults = &demux_playlist_defaults,
    .change_flags = UPDATE_DEMUXER,
};

#define PROBE_SIZE 8192
#define LINE_BUFFER_SIZE (2 * 1024 * 1024)

static bool stream_at_end(stream *s)
{
    return stream_peek(s, 1) <= 0;
}

static bool pl_eof(playlist_parser *p)
{
    return p->error || stream_at_end(p->s);
}

// Appends one code point as UTF-8; false when there is no room.
static bool put_utf8(char *buf, int *len, uint32_t cp)
{
    if (*len + 8 > LINE_BUFFER_SIZE - 1)
        return false;
    unsigned char *o = (unsigned char *)buf + *len;
    if (cp < 0x80) {
        o[0] = (unsigned char)cp;
        *len += 1;
    } else if (cp < 0x800) {
        o[0] = 0xC0 | (cp >> 6);
        o[1] = 0x80 | (cp & 0x3F);
        *len += 2;
    } else if (cp < 0x10000) {
        o[0] = 0xE0 | (cp >> 12);
        o[1] = 0x80 | ((cp >> 6) & 0x3F);
        o[2] = 0x80 | (cp & 0x3F);
        *len += 3;
    } else {
        o[0] = 0xF0 | (cp >> 18);
        o[1] = 0x80 | ((cp >> 12) & 0x3F);
        o[2] = 0x80 | ((cp >> 6) & 0x3F);
        o[3] = 0x80 | (cp & 0x3F);
        *len += 4;
    }
    return true;
}

static int read_unit(playlist_parser *p)
{
    int a = stream_read_char(p->s), b = stream_read_char(p->s);
    if (a < 0 || b < 0)
        return -1;
    return p->utf16 == 1 ? a | (b << 8) : (a << 8) | b;
}

// A UTF-16 line as UTF-8 into the buffer: the length, or -1 on an error.
static int read_line_utf16(playlist_parser *p)
{
    int len = 0;
    for (;;) {
        int unit = read_unit(p);
        if (unit < 0)
            return len;
        uint32_t cp = (uint32_t)unit;
        if (cp >= 0xDC00 && cp < 0xE000)
            return -1;
        if (cp >= 0xD800 && cp < 0xDC00) {
            int low = read_unit(p);
            if (low < 0xDC00 || low >= 0xE000)
                return -1;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (uint32_t)(low - 0xDC00);
        }
        if (!cp || !put_utf8(p->buffer, &len, cp))
            return -1;
        if (cp == '\n')
            return len;
    }
}

static int read_line_bytes(playlist_parser *p)
{
    int len = 0;
    for (;;) {
        int c = stream_read_char(p->s);
        if (c < 0)
            return len;
        if (c == 0 || len >= LINE_BUFFER_SIZE - 1)
            return -1;
        p->buffer[len++] = (char)c;
        if (c == '\n')
            return len;
    }
}

// The next line, stripped and in UTF-8; a null start at the end or on an
// error. Valid until the next call.
static bstr pl_get_line(playlist_parser *p)
{
    ta_free(p->line_tmp);
    p->line_tmp = nullptr;
    int len = p->utf16 > 0 ? read_line_utf16(p) : read_line_bytes(p);
    if (len < 0) {
        // While probing, binary input that no playlist format takes is the
        // usual case: not worth a message.
        if (!p->probing)
            QV_WARN(p->log, "error reading line\n");
        if (!stream_at_end(p->s))
            p->error = true;
        return bstr{nullptr, 0};
    }
    if (len == 0) {
        if (!stream_at_end(p->s))
            p->error = true;
        return bstr{nullptr, 0};
    }
    bstr line = bstr_from(p->buffer, len);
    bstr_eatend0(&line, "\n");
    line = bstr_strip(line);
    p->line_tmp = ta_xnew(nullptr, char);
    // Decided per line; saying which for every line would only be noise.
    const char *cp = qv_charset_guess(p->line_tmp, qv_null_log, line, p->codepage, 0);
    if (cp && !qv_charset_is_utf8(cp)) {
        bstr conv = qv_iconv_to_utf8(p->log, line, cp, 0);
        if (conv.start && conv.start != line.start) {
            ta_set_parent(conv.start, p->line_tmp);
            line = conv;
        }
    }
    if (!line.start)
        line.start = (unsigned char *)"";
    return line;
}

static void add_entry(playlist_parser *p, bstr entry, const char *title = nullptr)
{
    if (!entry.len)
        return; // an entry needs a name
    char *name = bstrto0(nullptr, entry);
    playlist_entry *e = playlist_entry_new(name);
    ta_free(name);
    if (title)
        e->title = ta_xstrdup(e, title);
    playlist_insert_at(p->pl, e, nullptr);
}

// Whether a headerless file may still be M3U: an .m3u or .m3u8 name and
// nothing but text bytes.
static bool maybe_m3u_text(playlist_parser *p)
{
    if (p->check_level > DEMUX_LEVEL_UNSAFE)
        return false;
    bstr ext = bstr_get_ext(bstr0(p->real_stream->url));
    if (bstrcasecmp(ext, bstr0("m3u")) && bstrcasecmp(ext, bstr0("m3u8")))
        return false;
    char buf[PROBE_SIZE];
    int len = stream_read_peek(p->real_stream, buf, sizeof(buf));
    if (len < 2)
        return false;
    for (int n = 0; n < len; n++) {
        unsigned char c = (unsigned char)buf[n];
        if (c < 32 && c != '\t' && c != '\n' && c != '\r')
            return false;
    }
    return true;
}

static int parse_m3u(playlist_parser *p)
{
    bstr line = pl_get_line(p);
    bool header = bstr_equals0(line, "#EXTM3U");
    if (!header && !maybe_m3u_text(p))
        return -1;
    if (p->probing)
        return 0;
    char *title = nullptr;
    if (header)
        line = pl_get_line(p);
    while (line.start) {
        if (bstr_eatstart0(&line, "#EXTINF:")) {
            bstr rest;
            if (bstr_split_tok(line, ",", &line, &rest) && rest.len) {
                ta_free(title);
                title = bstrto0(nullptr, rest);
            }
        } else if (bstr_startswith0(line, "#EXT-X-") && line.len > 6) {
            p->format = "hls";
        } else if (line.len && line.start[0] != '#') {
            add_entry(p, line, title);
            ta_free(title);
            title = nullptr;
        }
        line = pl_get_line(p);
    }
    ta_free(title);
    return 0;
}

static const char *const mms_mime_types[] = {
    "audio/x-ms-wax", "audio/x-ms-wma", "video/x-ms-asf", "video/x-ms-afs", "video/x-ms-wmv",
    "video/x-ms-wma", "application/x-mms-framed", "application/vnd.ms.wms-hdr.asfv1", nullptr,
};

static int parse_ref_init(playlist_parser *p)
{
    if (!bstr_equals0(pl_get_line(p), "[Reference]"))
        return -1;
    if (p->probing)
        return 0;
    const char *url = p->real_stream->url;
    const char *mime = p->real_stream->mime_type;
    if (!strncmp(url, "http://", 7) && mime && str_in_list(bstr0(mime), (char **)mms_mime_types)) {
        QV_INFO(p->log, "Redirecting to mmsh://\n");
        char *mms = ta_xasprintf(nullptr, "mmsh://%s", url + 7);
        add_entry(p, bstr0(mms));
        ta_free(mms);
        return 0;
    }
    while (!pl_eof(p)) {
        bstr line = pl_get_line(p);
        int eq = bstrchr(line, '=');
        if (bstr_case_startswith(line, bstr0("Ref")) && eq >= 0)
            add_entry(p, bstr_cut(line, eq + 1));
    }
    return 0;
}

// PLS and Internet shortcuts: a header line, then "key=value" items.
static int parse_ini_items(playlist_parser *p, const char *header, const char *item)
{
    bstr line = {};
    while (!line.len && !pl_eof(p))
        line = pl_get_line(p);
    if (bstrcasecmp(line, bstr0(header)) != 0)
        return -1;
    if (p->probing)
        return 0;
    while (!pl_eof(p)) {
        line = pl_get_line(p);
        bstr key, value;
        if (!bstr_split_tok(line, "=", &key, &value) || !bstr_case_startswith(key, bstr0(item)))
            continue;
        value = bstr_strip(value);
        if (bstr_startswith0(value, "\"") && bstr_endswith0(value, "\"") && value.len >= 2)
            value = bstr_splice(value, 1, -1);
        add_entry(p, value);
    }
    return 0;
}

static int parse_pls(playlist_parser *p)
{
    return parse_ini_items(p, "[playlist]", "File");
}

static int parse_url(playlist_parser *p)
{
    return parse_ini_items(p, "[InternetShortcut]", "URL");
}

static int parse_txt(playlist_parser *p)
{
    if (!p->force)
        return -1;
    if (p->probing)
        return 0;
    QV_WARN(p->log, "Reading plaintext playlist.\n");
    while (!pl_eof(p)) {
        bstr line = pl_get_line(p);
        if (line.len)
            add_entry(p, line);
    }
    return 0;
}

struct pl_format {
    const char *name;
    int (*parse)(playlist_parser *p);
    const char *const *mime_types;
};

static const char *const m3u_mime[] = {"audio/mpegurl", "audio/x-mpegurl", "application/x-mpegurl", nullptr};
static const char *const pls_mime[] = {"audio/x-scpls", nullptr};

static const pl_format playlist_formats[] = {
    {"m3u", parse_m3u, m3u_mime}, {"ini", parse_ref_init, nullptr}, {"pls", parse_pls, pls_mime},
    {"url", parse_url, nullptr},  {"txt", parse_txt, nullptr},      {},
};

static const pl_format dir_formats[] = {
    {"directory", parse_dir, nullptr},
    {},
};

static playlist_parser *new_parser(demuxer *demuxer, enum demux_check check)
{
    playlist_parser *p = ta_xnew(nullptr, playlist_parser);
    p->global = demuxer->global;
    p->log = demuxer->log;
    p->demuxer = demuxer;
    p->buffer = (char *)ta_xalloc_size(p, LINE_BUFFER_SIZE);
    p->add_base = true;
    p->codepage = demuxer->opts->meta_cp ? demuxer->opts->meta_cp : "auto";
    p->force = check == DEMUX_LEVEL_FORCE || check == DEMUX_LEVEL_REQUEST;
    p->check_level = check;
    bool may_autocreate = demuxer->params && demuxer->params->may_autocreate_playlist;
    p->autocreate = may_autocreate ? demuxer->opts->autocreate_playlist : 0;
    p->real_stream = demuxer->stream;
    p->pl = playlist_new(p);
    if (demuxer->global->config) {
        p->opts_cache = m_config_cache_alloc(p, demuxer->global, &demux_playlist_conf);
        p->opts = (demux_playlist_opts *)p->opts_cache->opts;
        p->root_opts = (QVOpts *)qv_get_config_group(p, demuxer->global, &qv_opt_root);
    } else {
        p->opts = (demux_playlist_opts *)ta_xmemdup(p, &demux_playlist_defaults, sizeof(demux_playlist_defaults));
        p->root_opts = (QVOpts *)ta_xmemdup(p, &qv_default_opts, sizeof(qv_default_opts));
    }
    return p;
}

static void free_parser(playlist_parser *p)
{
    ta_free(p->line_tmp);
    ta_free(p);
}

static bool mime_matches(const pl_format *fmt, const char *mime)
{
    return mime && fmt->mime_types && str_in_list(bstr0(mime), (char **)fmt->mime_types);
}

// Recognises the format on a copy of the first bytes.
static const pl_format *probe_format(playlist_parser *p, const pl_format *formats)
{
    char *buf = (char *)ta_xalloc_size(nullptr, PROBE_SIZE);
    int len = stream_read_peek(p->real_stream, buf, PROBE_SIZE);
    stream *mem = stream_memory_open(p->global, buf, QV_MAX(len, 0));
    ta_free(buf);
    if (p->real_stream->mime_type)
        mem->mime_type = ta_xstrdup(mem, p->real_stream->mime_type);
    p->s = mem;
    p->utf16 = stream_skip_bom(mem);
    int64_t start = stream_tell(mem);
    p->probing = true;
    const pl_format *found = nullptr;
    for (int n = 0; formats[n].name && !found; n++) {
        stream_seek(mem, start);
        p->error = false;
        if (mime_matches(&formats[n], mem->mime_type)) {
            QV_VERBOSE(p->log, "forcing format by mime-type.\n");
            p->force = true;
            found = &formats[n];
        } else if (formats[n].parse(p) >= 0) {
            found = &formats[n];
        }
    }
    free_stream(mem);
    p->s = nullptr;
    playlist_clear(p->pl);
    return found;
}

static bool has_no_base_proto(const char *filename)
{
    bstr proto = qv_split_proto(bstr0(filename), nullptr);
    for (const char *name : {"memory", "lavf", "hex", "data", "fd"}) {
        if (!bstrcasecmp(proto, bstr0(name)))
            return true;
    }
    return false;
}

static int open_with(demuxer *demuxer, enum demux_check check, const pl_format *formats)
{
    if (!demuxer->access_references || !demuxer->stream)
        return -1;
    playlist_parser *p = new_parser(demuxer, check);
    const pl_format *fmt = probe_format(p, formats);
    if (!fmt) {
        free_parser(p);
        return -1;
    }
    p->error = false;
    p->probing = false;
    p->s = demuxer->stream;
    p->utf16 = stream_skip_bom(p->s);
    bool ok = fmt->parse(p) >= 0 && !p->error;
    if (p->add_base && !has_no_base_proto(demuxer->filename))
        playlist_add_base_path(p->pl, qv_dirname(demuxer->filename));
    playlist_set_stream_flags(p->pl, demuxer->stream_origin);
    demuxer->playlist = p->pl;
    ta_set_parent(p->pl, demuxer);
    demuxer->filetype = ta_xstrdup(demuxer, p->format ? p->format : fmt->name);
    demuxer->all_data_read = true;
    free_parser(p);
    if (!ok)
        return -1;
    demux_close_stream(demuxer);
    return 0;
}

static int open_playlist(demuxer *demuxer, enum demux_check check)
{
    return open_with(demuxer, check, playlist_formats);
}

static int open_directory(demuxer *demuxer, enum demux_check check)
{
    return open_with(demuxer, check, dir_formats);
}

static int open_qov(demuxer *demuxer, enum demux_check check)
{
    stream *s = demuxer->stream;
    if (check != DEMUX_LEVEL_REQUEST || !s || !s->info || strcmp(s->info->name, "qov"))
        return -1;
    char *path = ta_xstrdup(demuxer, s->path);
    qv_url_unescape_inplace(path);
    demuxer->playlist = playlist_new(demuxer);
    playlist_append_file(demuxer->playlist, path);
    playlist_set_stream_flags(demuxer->playlist, demuxer->stream_origin);
    demuxer->all_data_read = true;
    demux_close_stream(demuxer);
    return 0;
}

static int open_null(demuxer *demuxer, enum demux_check check)
{
    const char *name = demuxer->filename ? demuxer->filename : "";
    if (check != DEMUX_LEVEL_REQUEST && !(strlen(name) >= 7 && !strncmp(name, "null://", 7)))
        return -1;
    demuxer->seekable = true;
    return 0;
}

const struct demuxer_desc demuxer_desc_directory = {
    .name = "directory",
    .desc = "Playlist dir",
    .open = open_directory,
};

const struct demuxer_desc demuxer_desc_playlist = {
    .name = "playlist",
    .desc = "Playlist file",
    .open = open_playlist,
};

const struct demuxer_desc demuxer_desc_null = {
    .name = "null",
    .desc = "null demuxer",
    .open = open_null,
};

const struct demuxer_desc demuxer_desc_qov = {
    .name = "qov",
    .desc = "qov protocol",
    .open = open_qov,
};
