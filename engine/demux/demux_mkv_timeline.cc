// Matroska ordered chapters as a timeline: the segments the chosen edition
// references are found in the same file, a list of files or the file's
// directory; its chapters become timeline parts, pieces that join up
// merged, and the time no source supplies counted as missing.
#include <dirent.h>
#include <inttypes.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/common.h"
#include "common/global.h"
#include "common/msg.h"
#include "common/tags.h"
#include "demux/demux_mkv.h"
#include "demux/timeline.h"
#include "misc/thread_tools.h"
#include "options/m_config_core.h"
#include "options/options.h"
#include "player/playlist.h"
#include "stream/stream.h"
#include "ta/ta.h"

namespace {

struct oc_part {
    double start, source_pos;
    int source;
};

struct oc_window {
    uint64_t skip, limit;
};

struct mkv_oc_ctx {
    qv_log *log;
    struct timeline *tl;
    struct demuxer *demuxer;
    QVOpts *opts;
    std::vector<struct demuxer *> sources;
    std::vector<matroska_uid> uids;
    std::vector<oc_part> parts;
    demux_chapter *chapters;
    uint64_t start_time, missing_time, last_end_time;
    int num_chapters;
};

struct candidate {
    std::string name;
    int score;
    int64_t size;
};

bool has_uid(const mkv_oc_ctx &ctx, const matroska_uid &uid)
{
    for (const matroska_uid &u : ctx.uids) {
        if (demux_matroska_uid_cmp(&u, &uid))
            return true;
    }
    return false;
}

bool missing_sources(const mkv_oc_ctx &ctx)
{
    for (size_t n = 1; n < ctx.sources.size(); n++) {
        if (!ctx.sources[n])
            return true;
    }
    return false;
}

// Appends the segment references of d's ordered chapters not yet known.
void add_references(mkv_oc_ctx &ctx, demuxer *d)
{
    ordered_chapter *chapters = (ordered_chapter *)d->ordered_chapters;
    for (int n = 0; n < d->num_ordered_chapters; n++) {
        if (!chapters[n].has_segment_uid || has_uid(ctx, chapters[n].uid))
            continue;
        ctx.uids.push_back(chapters[n].uid);
        ctx.sources.push_back(nullptr);
    }
}

void check_file(mkv_oc_ctx &ctx, const char *filename, int first)
{
    for (int n = first;; n++) {
        if (qv_cancel_test(ctx.tl->cancel))
            return;
        bool was_valid = false;
        std::vector<matroska_uid> wanted = ctx.uids;
        demux_open_params params = {};
        params.force_format = (char *)"mkv";
        params.matroska_wanted_uids = wanted.data();
        params.num_matroska_uids = (int)wanted.size();
        params.matroska_wanted_segment = n;
        params.matroska_was_valid = &was_valid;
        params.disable_timeline = true;
        params.stream_flags = ctx.tl->origin_flags;
        params.depth = ctx.demuxer->depth + 1;
        demuxer *d = demux_open_url(filename, &params, ctx.tl->cancel, ctx.tl->global);
        if (!d)
            return;
        bool matched = false;
        for (size_t i = 1; i < ctx.sources.size(); i++) {
            const matroska_uid &u = ctx.uids[i];
            if (ctx.sources[i] || memcmp(u.segment, d->segment_uid, 16) ||
                (u.edition && u.edition != d->segment_edition))
                continue;
            QV_INFO(ctx.log, "Match for source %d: %s\n", (int)i, d->filename);
            if (u.edition)
                add_references(ctx, d);
            else
                d->segment_edition = 0;
            ctx.sources[i] = d;
            matched = true;
            break;
        }
        if (matched)
            continue;
        demux_free(d);
        if (!was_valid)
            return;
    }
}

// 1 when a ranks below b: higher scores first, then smaller files.
int cmp_entry(const candidate &a, const candidate &b)
{
    if (a.score != b.score)
        return a.score < b.score ? 1 : -1;
    if (a.size != b.size)
        return a.size > b.size ? 1 : -1;
    return 0;
}

bool matroska_name(const char *name)
{
    size_t len = strlen(name);
    for (const char *ext : {".mkv", ".mka", ".mks"}) {
        if (len > 4 && !strcasecmp(name + len - 4, ext))
            return true;
    }
    return len > 5 && !strcasecmp(name + len - 5, ".mk3d");
}

std::vector<std::string> scan_directory(const char *filename)
{
    std::string path = filename;
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::vector<candidate> list;
    DIR *dp = opendir(dir.c_str());
    while (dirent *ent = dp ? readdir(dp) : nullptr) {
        const char *name = ent->d_name;
        if (!matroska_name(name) || base == name)
            continue;
        std::string full = dir + "/" + name;
        struct stat st;
        if (stat(full.c_str(), &st) != 0)
            continue;
        size_t prefix = 0;
        while (prefix < base.size() && name[prefix] && name[prefix] == base[prefix])
            prefix++;
        list.push_back({full, (int)((prefix + 3) / 5), (int64_t)st.st_size});
    }
    if (dp)
        closedir(dp);
    std::stable_sort(list.begin(), list.end(),
                     [](const candidate &a, const candidate &b) { return cmp_entry(a, b) < 0; });
    std::vector<std::string> res;
    for (const candidate &c : list)
        res.push_back(c.name);
    return res;
}

std::vector<std::string> candidate_files(mkv_oc_ctx &ctx)
{
    std::vector<std::string> res;
    const char *list = ctx.opts->ordered_chapters_files;
    if (list && list[0]) {
        QV_INFO(ctx.log, "Loading references from '%s'.\n", list);
        playlist *pl = playlist_parse_file(list, ctx.tl->cancel, ctx.tl->global);
        for (int n = 0; pl && n < pl->num_entries; n++)
            res.push_back(pl->entries[n]->filename);
        ta_free(pl);
    } else if (ctx.demuxer->stream && ctx.demuxer->stream->is_local_fs) {
        QV_INFO(ctx.log, "Will scan other files in the same directory to find referenced sources.\n");
        res = scan_directory(ctx.demuxer->filename);
    } else {
        QV_WARN(ctx.log, "Playback source is not a normal disk file. Will not search for related files.\n");
    }
    return res;
}

void find_ordered_chapter_sources(mkv_oc_ctx &ctx)
{
    QV_INFO(ctx.log, "This file references data from other sources.\n");
    std::vector<std::string> files = candidate_files(ctx);
    check_file(ctx, ctx.demuxer->filename, 1);
    size_t known;
    do {
        known = ctx.uids.size();
        for (const std::string &f : files) {
            if (!missing_sources(ctx))
                break;
            QV_VERBOSE(ctx.log, "Checking file %s\n", f.c_str());
            check_file(ctx, f.c_str(), 0);
        }
    } while (ctx.uids.size() != known);
    if (missing_sources(ctx)) {
        QV_ERR(ctx.log, "Failed to find ordered chapter part!\n");
        for (size_t n = ctx.sources.size(); n-- > 1;) {
            if (!ctx.sources[n]) {
                ctx.sources.erase(ctx.sources.begin() + (long)n);
                ctx.uids.erase(ctx.uids.begin() + (long)n);
            }
        }
    }
    for (size_t n = 1; n < ctx.sources.size(); n++) {
        demuxer *d = ctx.sources[n];
        for (int i = 0; i < d->num_attachments; i++) {
            demux_attachment *a = &d->attachments[i];
            demuxer_add_attachment(ctx.demuxer, a->name, a->type, a->data, a->data_size);
        }
    }
}

void add_part(mkv_oc_ctx &ctx, const ordered_chapter *c, int k, oc_window *window, uint64_t *length)
{
    int64_t d = (int64_t)(c->start - ctx.last_end_time);
    uint64_t threshold = (uint64_t)ctx.opts->chapter_merge_threshold * 1000000;
    if (!ctx.parts.empty() && (uint64_t)llabs(d) <= threshold && ctx.parts.back().source == k) {
        if (d) {
            QV_VERBOSE(ctx.log, "Merging timeline part %d with offset %g ms.\n", (int)ctx.parts.size(), d / 1e6);
            ctx.start_time += (uint64_t)d;
        }
    } else {
        ctx.parts.push_back({ctx.start_time / 1e9, c->start / 1e9, k});
        d = 0;
    }
    if (window->limit) {
        window->limit += (uint64_t)d;
        *length += (uint64_t)d;
    }
}

void build_timeline_loop(mkv_oc_ctx &ctx, const ordered_chapter *chapters, int num, oc_window window, int j)
{
    uint64_t local = 0;
    for (int i = 0; i < num; i++) {
        const ordered_chapter *c = &chapters[i];
        matroska_uid uid = c->has_segment_uid ? c->uid : ctx.uids[j];
        uint64_t length = c->end > c->start ? c->end - c->start : 0;
        local += length;
        if (local <= window.skip)
            continue;
        int k = -1;
        for (size_t n = 0; n < ctx.uids.size(); n++) {
            if (demux_matroska_uid_cmp(&ctx.uids[n], &uid)) {
                k = (int)n;
                break;
            }
        }
        if (k >= 0 && !window.limit && i >= ctx.num_chapters)
            k = -1;
        if (k < 0) {
            ctx.missing_time += length;
            length = 0;
        } else {
            if (!window.limit) {
                demux_chapter *rec = &ctx.chapters[i];
                rec->pts = ctx.start_time / 1e9;
                rec->metadata = ta_xnew(ctx.tl, qv_tags);
                qv_tags_set_str(rec->metadata, "title", c->name ? c->name : "");
            }
            demuxer *src = ctx.sources[k];
            if (k != j && src->segment_edition) {
                build_timeline_loop(ctx, (ordered_chapter *)src->ordered_chapters, src->num_ordered_chapters,
                                    {c->start, c->end}, k);
                length = 0;
                ctx.last_end_time = c->end;
            } else {
                uint64_t full = mkv_to_u64(src->duration * 1e9);
                if (full <= c->start) {
                    ctx.missing_time += length;
                    length = 0;
                } else {
                    if (full - c->start < length) {
                        ctx.missing_time += length - (full - c->start);
                        length = full - c->start;
                    }
                    add_part(ctx, c, k, &window, &length);
                    ctx.last_end_time = c->end;
                }
            }
        }
        ctx.start_time += length;
        if (window.limit && local >= window.limit) {
            ctx.start_time -= local - window.limit;
            return;
        }
    }
    if (local < window.limit)
        ctx.missing_time += window.limit - local;
}

bool same_extradata(const qv_codec_params *a, const qv_codec_params *b)
{
    return a->extradata_size == b->extradata_size &&
           (!a->extradata_size || !memcmp(a->extradata, b->extradata, a->extradata_size));
}

void check_track_compatibility(mkv_oc_ctx &ctx, demuxer *layout)
{
    for (const oc_part &p : ctx.parts) {
        demuxer *src = ctx.sources[p.source];
        if (src == layout)
            continue;
        for (int n = 0; n < demux_get_num_stream(src); n++) {
            sh_stream *s = demux_get_stream(src, n);
            if (s->attached_picture)
                continue;
            if (!demuxer_stream_by_demuxer_id(layout, s->type, s->demuxer_id))
                QV_WARN(ctx.log, "Source %s has %s stream with TID=%d, which is not present in the ordered "
                                 "chapters main file. This is a broken file. The additional stream is ignored.\n",
                        src->filename, stream_type_name(s->type), s->demuxer_id);
        }
        for (int n = 0; n < demux_get_num_stream(layout); n++) {
            sh_stream *m = demux_get_stream(layout, n);
            if (m->attached_picture)
                continue;
            sh_stream *s = demuxer_stream_by_demuxer_id(src, m->type, m->demuxer_id);
            if (!s) {
                QV_WARN(ctx.log, "Source %s lacks %s stream with TID=%d, which is present in the ordered "
                                 "chapters main file. This is a broken file.\n",
                        src->filename, stream_type_name(m->type), m->demuxer_id);
            } else if (strcmp(s->codec->codec ? s->codec->codec : "", m->codec->codec ? m->codec->codec : "")) {
                QV_WARN(ctx.log, "Timeline segments have mismatching codec.\n");
            } else if (!same_extradata(s->codec, m->codec)) {
                QV_WARN(ctx.log, "Timeline segments have mismatching codec info.\n");
            }
        }
    }
}

void fill_timeline(mkv_oc_ctx &ctx)
{
    timeline *tl = ctx.tl;
    demuxer *main_d = ctx.demuxer;
    // Chapters that got no title had no source: they go.
    for (int n = ctx.num_chapters; n-- > 0;) {
        if (ctx.chapters[n].metadata)
            continue;
        memmove(&ctx.chapters[n], &ctx.chapters[n + 1], (size_t)(ctx.num_chapters - n - 1) * sizeof(demux_chapter));
        ctx.num_chapters--;
        main_d->num_ordered_chapters--;
    }
    if (ctx.parts.empty()) {
        QV_WARN(ctx.log, "Ordered chapters file with no parts?\n");
        ctx.parts.push_back({0, 0, 0});
    }
    if (ctx.missing_time > 999999)
        QV_ERR(ctx.log, "There are %.3f seconds missing from the timeline!\n", ctx.missing_time / 1e9);
    demuxer *layout = ctx.sources[ctx.parts[0].source];
    for (const oc_part &p : ctx.parts) {
        if (p.source == 0)
            layout = main_d;
    }
    check_track_compatibility(ctx, layout);

    for (demuxer *d : ctx.sources)
        timeline_add_source(tl, d);
    timeline_lane *lane = timeline_add_lane(tl);
    for (size_t n = 0; n < ctx.parts.size(); n++) {
        double end = n + 1 < ctx.parts.size() ? ctx.parts[n + 1].start : ctx.start_time / 1e9;
        demuxer *src = ctx.sources[ctx.parts[n].source];
        timeline_lane_add_part(lane, ctx.parts[n].start, end, ctx.parts[n].source_pos, src->filename, src);
    }
    lane->layout_source = layout;
    for (int n = 0; n < ctx.num_chapters; n++)
        timeline_add_chapter(tl, ctx.chapters[n].pts, ctx.chapters[n].metadata);
    tl->metadata_source = layout;
    tl->format_name = "mkv_oc";
}

} // namespace

void build_ordered_chapter_timeline(timeline *tl)
{
    demuxer *demuxer = tl->producer;
    if (!demuxer->ordered_chapters || !demuxer->num_ordered_chapters)
        return;
    mkv_oc_ctx ctx = {};
    ctx.log = tl->log;
    ctx.tl = tl;
    ctx.demuxer = demuxer;
    ctx.opts = (QVOpts *)qv_get_config_group(tl, tl->global, &qv_opt_root);
    if (!ctx.opts->ordered_chapters || !demuxer->access_references) {
        QV_INFO(demuxer->log, "File uses ordered chapters, but you have disabled support for them. Ignoring.\n");
        return;
    }
    QV_INFO(demuxer->log, "File uses ordered chapters, will build edit timeline.\n");

    matroska_uid own = {};
    memcpy(own.segment, demuxer->segment_uid, 16);
    ctx.sources.push_back(demuxer);
    ctx.uids.push_back(own);
    matroska_uid self = own;
    self.edition = demuxer->segment_edition;
    ordered_chapter *chapters = (ordered_chapter *)demuxer->ordered_chapters;
    for (int n = 0; n < demuxer->num_ordered_chapters; n++) {
        const ordered_chapter *c = &chapters[n];
        if (c->has_segment_uid && !demux_matroska_uid_cmp(&c->uid, &self) && !has_uid(ctx, c->uid)) {
            ctx.uids.push_back(c->uid);
            ctx.sources.push_back(nullptr);
        }
    }
    if (ctx.sources.size() > 1)
        find_ordered_chapter_sources(ctx);

    ctx.num_chapters = demuxer->num_ordered_chapters;
    ctx.chapters = ta_xnew_array(tl, demux_chapter, ctx.num_chapters + 1);
    memset(ctx.chapters, 0, sizeof(demux_chapter) * (size_t)(ctx.num_chapters + 1));
    build_timeline_loop(ctx, chapters, demuxer->num_ordered_chapters, {0, 0}, 0);
    fill_timeline(ctx);
}
