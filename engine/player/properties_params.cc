// The audio format map and the image parameter map that the audio and video
// parameter properties report, with the names of common aspect ratios.
#include "player/properties_params.h"

#include <math.h>
#include <string.h>

#include "audio/aframe.h"
#include "audio/chmap.h"
#include "audio/format.h"
#include "misc/node.h"
#include "options/m_property.h"
#include "ta/ta.h"
#include "video/csputils.h"
#include "video/csputils_pl.h"
#include "video/img_format.h"

namespace {

struct aspect_name {
    double value;
    const char *name;
};

}  // namespace

static const aspect_name aspect_names[] = {
    {0.5625, "Vertical"},
    {1, "Square"},
    {1.1875, "Movietone Ratio"},
    {1.25, "5:4"},
    {4.0 / 3.0, "4:3"},
    {1.375, "Academy Ratio"},
    {1.43, "IMAX Ratio"},
    {1.5, "VistaVision Ratio"},
    {1.6, "16:10"},
    {5.0 / 3.0, "35mm Widescreen Ratio"},
    {16.0 / 9.0, "16:9"},
    {1.75, "Early 35mm Widescreen Ratio"},
    {1.85, "Academy Flat"},
    {256.0 / 135.0, "SMPTE/DCI Ratio"},
    {2, "Univisium"},
    {2.208, "70mm film"},
    {2.35, "Scope"},
    {2.39, "Panavision"},
    {2.55, "Original CinemaScope"},
    {2.59, "Full-frame Cinerama"},
    {8.0 / 3.0, "Full-frame Super 16mm"},
    {2.76, "Ultra Panavision 70"},
    {32.0 / 9.0, "32:9"},
    {3.6, "Ultra-WideScreen 3.6"},
    {4, "Polyvision"},
    {12, "Circle-Vision 360°"},
};

const char *qv_aspect_ratio_name(double ratio)
{
    for (const aspect_name &a : aspect_names) {
        if (fabs(ratio - a.value) < 0.025)
            return a.name;
    }
    return nullptr;
}

bool qv_audio_format_map(qov_node *map, qv_aframe *fmt, const char *only)
{
    qv_chmap chmap = {};
    if (!fmt || !qv_aframe_config_is_valid(fmt) || !qv_aframe_get_chmap(fmt, &chmap))
        return false;
    char buf[128];
    node_init(map, QOV_FORMAT_NODE_MAP, nullptr);
    qv_node_fields f = {map, only};
    f.i64("samplerate", qv_aframe_get_rate(fmt));
    f.i64("channel-count", chmap.num);
    if (f.wants("channels"))
        f.str("channels", qv_chmap_to_str_buf(buf, sizeof(buf), &chmap));
    if (f.wants("hr-channels"))
        f.str("hr-channels", qv_chmap_to_str_hr_buf(buf, sizeof(buf), &chmap));
    f.str("format", af_fmt_to_str(qv_aframe_get_format(fmt)));
    return true;
}

// Bits per pixel over the planes, each reduced by its subsampling.
static int average_bpp(int fmt)
{
    qv_imgfmt_desc desc = qv_imgfmt_get_desc(fmt);
    int bpp = 0;
    for (int n = 0; n < desc.num_planes; n++)
        bpp += desc.bpp[n] >> (desc.xs[n] + desc.ys[n]);
    return bpp;
}

static void add_size_fields(qv_node_fields &f, const qv_image_params &p)
{
    int dw, dh;
    qv_image_params_get_dsize(&p, &dw, &dh);
    f.i64("w", p.w);
    f.i64("h", p.h);
    f.i64("dw", dw);
    f.i64("dh", dh);
    if (p.crop.x0 < p.crop.x1 && p.crop.y0 < p.crop.y1) {
        f.i64("crop-x", p.crop.x0);
        f.i64("crop-y", p.crop.y0);
        f.i64("crop-w", p.crop.x1 - p.crop.x0);
        f.i64("crop-h", p.crop.y1 - p.crop.y0);
    }
    double aspect = dh ? (double)dw / dh : 0, sar = p.h ? (double)p.w / p.h : 0;
    f.dbl("aspect", aspect);
    if (f.wants("aspect-name"))
        f.opt_str("aspect-name", qv_aspect_ratio_name(aspect));
    f.dbl("par", p.p_w && p.p_h ? (double)p.p_w / p.p_h : 1.0);
    f.dbl("sar", sar);
    if (f.wants("sar-name"))
        f.opt_str("sar-name", qv_aspect_ratio_name(sar));
}

static void add_hdr_fields(qv_node_fields &f, const qv_hdr_metadata &hdr)
{
    if (hdr.max_luma > 0 || hdr.max_cll > 0) {
        f.dbl("min-luma", hdr.min_luma);
        f.dbl("max-luma", hdr.max_luma);
        f.dbl("max-cll", hdr.max_cll);
        f.dbl("max-fall", hdr.max_fall);
    }
    if (hdr.scene_max[0] > 0 || hdr.scene_max[1] > 0 || hdr.scene_max[2] > 0 || hdr.scene_avg > 0) {
        f.dbl("scene-max-r", hdr.scene_max[0]);
        f.dbl("scene-max-g", hdr.scene_max[1]);
        f.dbl("scene-max-b", hdr.scene_max[2]);
        f.dbl("scene-avg", hdr.scene_avg);
    }
    if (hdr.max_pq_y > 0) {
        f.dbl("max-pq-y", hdr.max_pq_y);
        f.dbl("avg-pq-y", hdr.avg_pq_y);
    }
}

// The mastering display's primaries, unless invalid or (within libplacebo's
// tolerance) the nominal primaries of the stream.
static void add_mastering_primaries(qv_node_fields &f, const qv_color_space &color)
{
    const qv_raw_primaries &m = color.hdr.prim;
    pl_raw_primaries raw = {.red = {m.red.x, m.red.y}, .green = {m.green.x, m.green.y},
                            .blue = {m.blue.x, m.blue.y}, .white = {m.white.x, m.white.y}};
    if (!pl_primaries_valid(&raw))
        return;
    const pl_raw_primaries *nominal = qv_pl_raw_primaries_get(color.primaries);
    if (nominal && pl_raw_primaries_similar(&raw, nominal))
        return;
    const struct {
        const char *key;
        float v;
    } fields[] = {{"prim-red-x", m.red.x},     {"prim-red-y", m.red.y},     {"prim-green-x", m.green.x},
                  {"prim-green-y", m.green.y}, {"prim-blue-x", m.blue.x},   {"prim-blue-y", m.blue.y},
                  {"prim-white-x", m.white.x}, {"prim-white-y", m.white.y}};
    for (const auto &field : fields)
        f.dbl(field.key, field.v);
}

static void add_color_fields(qv_node_fields &f, const qv_image_params &p)
{
    f.str("colormatrix", qv_csp_name_of(qv_csp_names, p.repr.sys));
    f.str("colorlevels", qv_csp_name_of(qv_csp_levels_names, p.repr.levels));
    f.str("primaries", qv_csp_name_of(qv_csp_prim_names, p.color.primaries));
    f.str("gamma", qv_csp_name_of(qv_csp_trc_names, p.color.transfer));
    f.dbl("sig-peak", p.color.hdr.max_luma / QV_SDR_WHITE);
    f.str("light", qv_csp_name_of(qv_csp_light_names, p.light));
    f.str("chroma-location", qv_csp_name_of(qv_chroma_names, p.chroma_location));
    f.str("stereo-in", qv_csp_name_of(qv_stereo3d_names, p.stereo3d));
    f.i64("rotate", p.rotate);
    qv_alpha_mode alpha = p.repr.alpha;
    int fmt = p.hw_subfmt ? p.hw_subfmt : p.imgfmt;
    if (alpha == QV_ALPHA_AUTO && f.wants("alpha") && (qv_imgfmt_get_desc(fmt).flags & QV_FMTFLAG_ALPHA))
        alpha = QV_ALPHA_STRAIGHT;
    if (alpha != QV_ALPHA_AUTO)
        f.opt_str("alpha", qv_csp_name_of(qv_alpha_names, alpha));
    add_hdr_fields(f, p.color.hdr);
    if (!f.only || strncmp(f.only, "prim-", 5) == 0)
        add_mastering_primaries(f, p.color);
}

bool qv_image_params_map(qov_node *map, const qv_image_params &p, const char *only)
{
    if (!p.imgfmt && !p.imgfmt_name)
        return false;
    char buf[64];
    node_init(map, QOV_FORMAT_NODE_MAP, nullptr);
    qv_node_fields f = {map, only};
    // Fields that take formatting or table look-ups are worked out only
    // when they are wanted.
    if (f.wants("pixelformat"))
        f.str("pixelformat", p.imgfmt_name ? p.imgfmt_name : qv_imgfmt_to_name_buf(buf, sizeof(buf), p.imgfmt));
    if (p.hw_subfmt && f.wants("hw-pixelformat"))
        f.str("hw-pixelformat", qv_imgfmt_to_name_buf(buf, sizeof(buf), p.hw_subfmt));
    int bpp = f.wants("average-bpp") ? average_bpp(p.hw_subfmt ? p.hw_subfmt : p.imgfmt) : 0;
    if (bpp)
        f.i64("average-bpp", bpp);
    add_size_fields(f, p);
    add_color_fields(f, p);
    return true;
}

static const m_option_type *field_type(const qov_node *field)
{
    switch (field->format) {
    case QOV_FORMAT_STRING: return &m_option_type_string;
    case QOV_FORMAT_FLAG: return &m_option_type_flag;
    case QOV_FORMAT_INT64: return &m_option_type_int64;
    case QOV_FORMAT_DOUBLE: return &m_option_type_double;
    default: return &m_option_type_node;
    }
}

static int field_action(int action, void *arg, qov_node *field)
{
    const m_option_type *type = field_type(field);
    switch (action) {
    case PROP_ACTION_GET_TYPE:
        *(m_option *)arg = (m_option){.type = type};
        return PROP_RESULT_OK;
    case PROP_ACTION_GET_NODE:
        m_option_type_node.copy(nullptr, arg, field);
        return PROP_RESULT_OK;
    case PROP_ACTION_GET:
        if (type == &m_option_type_node) {
            m_option_type_node.copy(nullptr, arg, field);
        } else if (type == &m_option_type_string) {
            *(char **)arg = ta_xstrdup(nullptr, field->u.string);
        } else {
            m_option opt = {.type = type};
            type->set(&opt, arg, field);
        }
        return PROP_RESULT_OK;
    }
    return PROP_RESULT_NOT_IMPLEMENTED;
}

const char *qv_property_node_map_key(int action, void *arg)
{
    // The type of the whole map needs no field ("" names none).
    if (action == PROP_ACTION_GET_TYPE)
        return "";
    if (action != PROP_ACTION_KEY_ACTION)
        return nullptr;
    const char *key = ((m_property_action_arg *)arg)->key;
    return key[0] ? key : nullptr;
}

int qv_property_node_map(int action, void *arg, qov_node *map)
{
    int r = PROP_RESULT_NOT_IMPLEMENTED;
    if (action == PROP_ACTION_GET_TYPE) {
        *(m_option *)arg = (m_option){.type = &m_option_type_node};
        r = PROP_RESULT_OK;
    } else if (action == PROP_ACTION_GET || action == PROP_ACTION_GET_NODE) {
        *(qov_node *)arg = *map;
        return PROP_RESULT_OK;
    } else if (action == PROP_ACTION_KEY_ACTION) {
        m_property_action_arg *ka = (m_property_action_arg *)arg;
        qov_node *field = node_map_get(map, ka->key);
        r = field ? field_action(ka->action, ka->arg, field) : PROP_RESULT_UNKNOWN;
    }
    qov_free_node_contents(map);
    return r;
}
