// The OSD: everything drawn over the video (subtitles, the OSD message and
// bar, clients' overlays), collected per part and rendered into lists of
// positioned bitmaps with change ids.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct qv_image;

enum {
    OSD_PART_SUB = 0,
    OSD_PART_SUB2 = 1,
    OSD_PART_TEXT = 2,
    OSD_PART_EXTERNAL = 3,
    OSD_PART_EXTERNAL2 = 4,
    MAX_OSD_PARTS = 5,
};

// Bitmap formats of a part.
enum {
    SUBBITMAP_EMPTY = 0,
    SUBBITMAP_LIBASS = 1, // 8-bit coverage, one RGBA colour per bitmap
    SUBBITMAP_BGRA = 2,   // premultiplied B, G, R, A bytes
    SUBBITMAP_COUNT = 3,
};

// Flags of osd_render.
enum {
    OSD_DRAW_SUB_FILTER = 1 << 0,
    OSD_DRAW_SUB_ONLY = 1 << 1,
    OSD_DRAW_OSD_ONLY = 1 << 2,
};

// Output geometry of a render, borders included.
struct osd_res {
    int w = 0, h = 0;
    int mt = 0, mb = 0, ml = 0, mr = 0;
    double display_par = 0;
};

// One positioned bitmap.
struct sub_bitmap {
    void *bitmap = nullptr;
    int stride = 0;
    int w = 0, h = 0;         // source size
    int x = 0, y = 0;         // destination position, not clipped
    int dw = 0, dh = 0;       // destination size
    int src_x = 0, src_y = 0; // position inside the packed image
    uint32_t color = 0;       // SUBBITMAP_LIBASS: 0xRRGGBBTT, TT = transparency
};

// The bitmaps of one part, all in one packed image.
struct sub_bitmaps {
    int render_index = 0;
    int format = SUBBITMAP_EMPTY;
    sub_bitmap *parts = nullptr;
    int num_parts = 0;
    qv_image *packed = nullptr;
    int packed_w = 0, packed_h = 0;
    int change_id = 0;
    bool video_color_space = false;
};

// Result of one render: one entry per part that has bitmaps, in part order.
struct sub_bitmap_list {
    int64_t change_id = 0;
    int w = 0, h = 0;
    sub_bitmaps **items = nullptr;
    int num_items = 0;
};

// The OSD bar as set by the core.
struct osd_progbar_state {
    int type = -1; // -1 none; else the symbol drawn before the bar
    float value = 0;
    float *stops = nullptr;
    int num_stops = 0;
};

// A client's ASS overlay request.
struct osd_external_overlay {
    void *owner = nullptr;
    int64_t id = 0;
    int format = 0; // 0 removes the overlay, 1 ASS events
    char *data = nullptr;
    int res_x = 0, res_y = 0;
    int z = 0;
    bool hidden = false;
    double *out_rc = nullptr; // optional: x0, y0, x1, y1 of the rendered overlay
};

struct osd_state;
struct dec_sub;
struct qov_global;
struct qv_image_params;
struct qv_image_pool;

// The fixed format set of the software blender: coverage and BGRA.
extern const bool qv_draw_sub_formats[SUBBITMAP_COUNT];

osd_state *osd_create(qov_global *global);
void osd_free(osd_state *osd);
void osd_changed(osd_state *osd);
void osd_set_text(osd_state *osd, const char *text);
void osd_set_progbar(osd_state *osd, const osd_progbar_state *s);
void osd_set_sub(osd_state *osd, int index, dec_sub *dec_sub);
void osd_set_external2(osd_state *osd, sub_bitmaps *imgs);
void osd_set_external(osd_state *osd, const osd_external_overlay *ov);
void osd_set_external_remove_owner(osd_state *osd, void *owner);
bool osd_get_render_subs_in_filter(osd_state *osd);
void osd_set_render_subs_in_filter(osd_state *osd, bool s);
void osd_set_force_video_pts(osd_state *osd, double video_pts);
double osd_get_force_video_pts(osd_state *osd);
void osd_resize(osd_state *osd, osd_res res);
bool osd_query_and_reset_want_redraw(osd_state *osd);
osd_res osd_get_vo_res(osd_state *osd);
void osd_get_text_size(osd_state *osd, int *out_screen_h, int *out_font_h);

bool osd_res_equals(osd_res a, osd_res b);
osd_res osd_res_from_image_params(const qv_image_params *p);

// Renders the visible parts; the caller frees the list.
sub_bitmap_list *osd_render(osd_state *osd, osd_res res, double video_pts, int draw_flags,
                            const bool formats[SUBBITMAP_COUNT]);
void osd_draw(osd_state *osd, osd_res res, double video_pts, int draw_flags, const bool formats[SUBBITMAP_COUNT],
              void (*cb)(void *ctx, sub_bitmaps *imgs), void *cb_ctx);
void osd_draw_on_image(osd_state *osd, osd_res res, double video_pts, int draw_flags, qv_image *dest);
void osd_draw_on_image_p(osd_state *osd, osd_res res, double video_pts, int draw_flags, qv_image_pool *pool,
                         qv_image *dest);
// Fits bitmaps made for a frame_w x frame_h canvas onto the video area.
void osd_rescale_bitmaps(sub_bitmaps *imgs, int frame_w, int frame_h, osd_res res, double compensate_par);
sub_bitmaps *sub_bitmaps_copy(sub_bitmaps *in);

// Text helpers: the escaped ASS form of OSD text, and the marker of symbol c.
struct bstr;
void osd_mangle_ass(bstr *dst, const char *in, bool replace_newlines);
void osd_get_function_sym(char *buffer, size_t buffer_size, int osd_function);
