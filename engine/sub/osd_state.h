// The OSD's internal state, shared by its state, text and overlay code.
#pragma once

#include <pthread.h>

#include <ass/ass.h>

#include <atomic>

#include "sub/osd.h"

struct dec_sub;
struct m_config_cache;
struct qov_global;
struct qv_ass_packer;
struct qv_draw_sub_cache;
struct qv_log;
struct qv_osd_render_opts;
struct stats_ctx;

// libass objects of one part or overlay.
struct osd_ass_state {
    qv_log *log;
    ASS_Track *track;
    ASS_Renderer *render;
    ASS_Library *library;
    int res_x, res_y; // requested script size, 0 = automatic
    bool changed;     // libass reported a change not yet consumed
    osd_res vo_res;
};

struct osd_external_entry {
    void *owner;
    int64_t id;
    int format;
    char *text;
    int res_x, res_y;
    int z;
    bool hidden;
    osd_ass_state ass;
};

struct osd_object {
    int type;
    bool is_sub;
    bool content_changed;
    char *text;
    osd_progbar_state progbar_state;
    dec_sub *sub;
    osd_external_entry **externals;
    int num_externals;
    sub_bitmaps *external2;
    int vo_change_id;
    osd_res vo_res;
    bool vo_had_output;
    bool changed;
    osd_ass_state ass;
    qv_ass_packer *ass_packer;
    ASS_Image **ass_imgs;
};

struct osd_state {
    pthread_mutex_t lock;
    osd_object *objs[MAX_OSD_PARTS];
    bool render_subs_in_filter;
    std::atomic<double> force_video_pts;
    bool want_redraw_notification;
    m_config_cache *opts_cache;
    qv_osd_render_opts *opts;
    qov_global *global;
    qv_log *log;
    stats_ctx *stats;
    qv_draw_sub_cache *draw_cache;
};

// Stores a new output geometry of a part; a change marks the part changed
// and is announced to the clients.
void osd_set_part_vo_res(osd_state *osd, osd_object *obj, osd_res res);

// Bitmaps of the text part and the ASS overlays (called with the lock held).
sub_bitmaps *osd_object_get_bitmaps(osd_state *osd, osd_object *obj, int format);
void osd_destroy_backend(osd_state *osd);
