// Options of the video decoder and of hardware decoding.
#include <limits.h>

#include "options/m_option.h"
#include "options/tables/rows.h"
#include "video/decode/vd_lavc.h"

OPT_CHOICES(discard_names, {"none", AVDISCARD_NONE}, {"default", AVDISCARD_DEFAULT}, {"nonref", AVDISCARD_NONREF},
            {"bidir", AVDISCARD_BIDIR}, {"nonkey", AVDISCARD_NONKEY}, {"all", AVDISCARD_ALL});
OPT_CHOICES(film_grain_choices, {"auto", -1}, {"cpu", 0}, {"gpu", 1});
OPT_CHOICES(dr_choices, {"auto", -1}, {"no", 0}, {"yes", 1});
OPT_CHOICES(fallback_choices, {"no", INT_MAX}, {"yes", 1});

#undef OPT_BASE_STRUCT
#define OPT_BASE_STRUCT vd_lavc_params

static const struct m_option vd_lavc_rows[] = {
    {OPT("vd-lavc-fast", bool, 0, fast)},
    {OPT("vd-lavc-film-grain", choice, 0, film_grain), .priv = film_grain_choices},
    {OPT("vd-lavc-show-all", bool, 0, show_all)},
    {OPT("vd-lavc-skiploopfilter", choice, 0, skip_loop_filter), .priv = discard_names},
    {OPT("vd-lavc-skipidct", choice, 0, skip_idct), .priv = discard_names},
    {OPT("vd-lavc-skipframe", choice, 0, skip_frame), .priv = discard_names},
    {OPT("vd-lavc-framedrop", choice, 0, framedrop), .priv = discard_names},
    {OPT("vd-lavc-threads", int, 0, threads), OPT_RANGE(0, INT_MAX)},
    {OPT("vd-lavc-bitexact", bool, 0, bitexact)},
    {OPT("vd-lavc-assume-old-x264", bool, 0, old_x264)},
    {OPT("vd-lavc-check-hw-profile", bool, 0, check_hw_profile)},
    {OPT("vd-lavc-o", keyvalue_list, 0, avopts)},
    {OPT("vd-lavc-dr", choice, 0, dr), .priv = dr_choices},
    {OPT("vd-apply-cropping", bool, 0, apply_cropping)},
    {},
};

static const struct vd_lavc_params vd_lavc_defaults = {
    .film_grain = -1,
    .skip_loop_filter = AVDISCARD_DEFAULT,
    .skip_idct = AVDISCARD_DEFAULT,
    .skip_frame = AVDISCARD_DEFAULT,
    .framedrop = AVDISCARD_NONREF,
    .check_hw_profile = true,
    .dr = -1,
    .apply_cropping = true,
};

const struct m_sub_options vd_lavc_conf = {
    .opts = vd_lavc_rows,
    .size = sizeof(struct vd_lavc_params),
    .defaults = &vd_lavc_defaults,
    .change_flags = UPDATE_VIDEO_DECODER,
};

#undef OPT_BASE_STRUCT
#define OPT_BASE_STRUCT hwdec_opts

OPT_STRINGS(hwdec_default, "no");

static const struct m_option hwdec_rows[] = {
    {OPT("hwdec", string_list, UPDATE_HWDEC | OPTF_OPTIONAL_PARAM | OPTF_ALLOW_NO, hwdec_api), .help = hwdec_opt_help},
    {OPT("hwdec-codecs", string, UPDATE_HWDEC, hwdec_codecs)},
    {OPT("hwdec-extra-frames", int, UPDATE_VIDEO_DECODER, hwdec_extra_frames), OPT_RANGE(0, 256)},
    {OPT("hwdec-image-format", imgfmt, UPDATE_VO, hwdec_image_format)},
    {OPT("hwdec-software-fallback", choice, UPDATE_HWDEC, software_fallback), OPT_RANGE(1, INT_MAX),
     .priv = fallback_choices},
    {OPT("hwdec-threads", int, 0, hwdec_threads), OPT_RANGE(0, INT_MAX)},
    {OPT_ALIAS("vd-lavc-software-fallback", "hwdec-software-fallback")},
    {},
};

static const struct hwdec_opts hwdec_defaults = {
    .hwdec_api = OPT_STRINGS_VALUE(hwdec_default),
    .hwdec_codecs = (char *)"h264,vc1,hevc,vp8,vp9,av1,prores,prores_raw,ffv1,dpx",
    .hwdec_extra_frames = 6,
    .software_fallback = 3,
    .hwdec_threads = 4,
};

const struct m_sub_options hwdec_conf = {
    .opts = hwdec_rows,
    .size = sizeof(struct hwdec_opts),
    .defaults = &hwdec_defaults,
};
