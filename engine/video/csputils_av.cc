#include "video/csputils_av.h"

#include "common/common.h"

extern "C" {
#include <libavutil/hdr_dynamic_metadata.h>
#include <libavutil/mastering_display_metadata.h>
}

qv_csp qv_csp_from_av(AVColorSpace spc)
{
    switch (spc) {
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M: return QV_CSP_BT_601;
    case AVCOL_SPC_BT709: return QV_CSP_BT_709;
    case AVCOL_SPC_SMPTE240M: return QV_CSP_SMPTE_240M;
    case AVCOL_SPC_BT2020_NCL: return QV_CSP_BT_2020_NC;
    case AVCOL_SPC_BT2020_CL: return QV_CSP_BT_2020_C;
    case AVCOL_SPC_ICTCP: return QV_CSP_BT_2100_PQ;
    case AVCOL_SPC_YCGCO: return QV_CSP_YCGCO;
    case AVCOL_SPC_RGB: return QV_CSP_RGB;
    default: return QV_CSP_AUTO;
    }
}

AVColorSpace qv_csp_to_av(qv_csp csp)
{
    switch (csp) {
    case QV_CSP_BT_601: return AVCOL_SPC_SMPTE170M;
    case QV_CSP_BT_709: return AVCOL_SPC_BT709;
    case QV_CSP_SMPTE_240M: return AVCOL_SPC_SMPTE240M;
    case QV_CSP_BT_2020_NC: return AVCOL_SPC_BT2020_NCL;
    case QV_CSP_BT_2020_C: return AVCOL_SPC_BT2020_CL;
    case QV_CSP_BT_2100_PQ: return AVCOL_SPC_ICTCP;
    case QV_CSP_YCGCO: return AVCOL_SPC_YCGCO;
    case QV_CSP_RGB: return AVCOL_SPC_RGB;
    default: return AVCOL_SPC_UNSPECIFIED;
    }
}

qv_csp_levels qv_csp_levels_from_av(AVColorRange range)
{
    return range == AVCOL_RANGE_MPEG ? QV_CSP_LEVELS_TV
           : range == AVCOL_RANGE_JPEG ? QV_CSP_LEVELS_PC
                                       : QV_CSP_LEVELS_AUTO;
}

AVColorRange qv_csp_levels_to_av(qv_csp_levels levels)
{
    return levels == QV_CSP_LEVELS_TV ? AVCOL_RANGE_MPEG
           : levels == QV_CSP_LEVELS_PC ? AVCOL_RANGE_JPEG
                                        : AVCOL_RANGE_UNSPECIFIED;
}

qv_csp_prim qv_csp_prim_from_av(AVColorPrimaries prim)
{
    switch (prim) {
    case AVCOL_PRI_BT709: return QV_CSP_PRIM_BT_709;
    case AVCOL_PRI_BT470M: return QV_CSP_PRIM_BT_470M;
    case AVCOL_PRI_BT470BG: return QV_CSP_PRIM_BT_601_625;
    case AVCOL_PRI_SMPTE170M:
    case AVCOL_PRI_SMPTE240M: return QV_CSP_PRIM_BT_601_525;
    case AVCOL_PRI_FILM: return QV_CSP_PRIM_FILM_C;
    case AVCOL_PRI_BT2020: return QV_CSP_PRIM_BT_2020;
    case AVCOL_PRI_SMPTE428: return QV_CSP_PRIM_CIE_1931;
    case AVCOL_PRI_SMPTE431: return QV_CSP_PRIM_DCI_P3;
    case AVCOL_PRI_SMPTE432: return QV_CSP_PRIM_DISPLAY_P3;
    case AVCOL_PRI_JEDEC_P22: return QV_CSP_PRIM_EBU_3213;
    default: return QV_CSP_PRIM_AUTO;
    }
}

AVColorPrimaries qv_csp_prim_to_av(qv_csp_prim prim)
{
    switch (prim) {
    case QV_CSP_PRIM_BT_601_525: return AVCOL_PRI_SMPTE170M;
    case QV_CSP_PRIM_BT_601_625: return AVCOL_PRI_BT470BG;
    case QV_CSP_PRIM_BT_709: return AVCOL_PRI_BT709;
    case QV_CSP_PRIM_BT_470M: return AVCOL_PRI_BT470M;
    case QV_CSP_PRIM_EBU_3213: return AVCOL_PRI_JEDEC_P22;
    case QV_CSP_PRIM_BT_2020: return AVCOL_PRI_BT2020;
    case QV_CSP_PRIM_CIE_1931: return AVCOL_PRI_SMPTE428;
    case QV_CSP_PRIM_DCI_P3: return AVCOL_PRI_SMPTE431;
    case QV_CSP_PRIM_DISPLAY_P3: return AVCOL_PRI_SMPTE432;
    case QV_CSP_PRIM_FILM_C: return AVCOL_PRI_FILM;
    default: return AVCOL_PRI_UNSPECIFIED;
    }
}

qv_csp_trc qv_csp_trc_from_av(AVColorTransferCharacteristic trc)
{
    switch (trc) {
    case AVCOL_TRC_BT709:
    case AVCOL_TRC_SMPTE170M:
    case AVCOL_TRC_SMPTE240M:
    case AVCOL_TRC_BT1361_ECG:
    case AVCOL_TRC_BT2020_10:
    case AVCOL_TRC_BT2020_12: return QV_CSP_TRC_BT_1886;
    case AVCOL_TRC_GAMMA22: return QV_CSP_TRC_GAMMA22;
    case AVCOL_TRC_GAMMA28: return QV_CSP_TRC_GAMMA28;
    case AVCOL_TRC_LINEAR: return QV_CSP_TRC_LINEAR;
    case AVCOL_TRC_IEC61966_2_1: return QV_CSP_TRC_SRGB;
    case AVCOL_TRC_SMPTE2084: return QV_CSP_TRC_PQ;
    case AVCOL_TRC_SMPTE428: return QV_CSP_TRC_ST428;
    case AVCOL_TRC_ARIB_STD_B67: return QV_CSP_TRC_HLG;
    default: return QV_CSP_TRC_AUTO;
    }
}

AVColorTransferCharacteristic qv_csp_trc_to_av(qv_csp_trc trc)
{
    switch (trc) {
    case QV_CSP_TRC_BT_1886: return AVCOL_TRC_BT709;
    case QV_CSP_TRC_SRGB: return AVCOL_TRC_IEC61966_2_1;
    case QV_CSP_TRC_LINEAR: return AVCOL_TRC_LINEAR;
    case QV_CSP_TRC_GAMMA22: return AVCOL_TRC_GAMMA22;
    case QV_CSP_TRC_GAMMA28: return AVCOL_TRC_GAMMA28;
    case QV_CSP_TRC_ST428: return AVCOL_TRC_SMPTE428;
    case QV_CSP_TRC_PQ: return AVCOL_TRC_SMPTE2084;
    case QV_CSP_TRC_HLG: return AVCOL_TRC_ARIB_STD_B67;
    default: return AVCOL_TRC_UNSPECIFIED;
    }
}

qv_chroma_location qv_chroma_location_from_av(AVChromaLocation loc)
{
    return loc >= AVCHROMA_LOC_LEFT && loc <= AVCHROMA_LOC_BOTTOM ? (qv_chroma_location)loc : QV_CHROMA_UNKNOWN;
}

AVChromaLocation qv_chroma_location_to_av(qv_chroma_location loc)
{
    return loc >= QV_CHROMA_LEFT && loc <= QV_CHROMA_BOTTOM_CENTER ? (AVChromaLocation)loc
                                                                   : AVCHROMA_LOC_UNSPECIFIED;
}

static qv_cie_xy cie_xy(const AVRational xy[2])
{
    return {(float)av_q2d(xy[0]), (float)av_q2d(xy[1])};
}

static void map_hdr10plus(qv_hdr_metadata *out, const AVDynamicHDRPlus *hdr)
{
    if (hdr->num_windows < 1)
        return;
    const AVHDRPlusColorTransformParams &p = hdr->params[0];
    for (int i = 0; i < 3; i++)
        out->scene_max[i] = (float)(10000 * av_q2d(p.maxscl[i]));
    out->scene_avg = (float)(10000 * av_q2d(p.average_maxrgb));
    if (p.tone_mapping_flag) {
        out->ootf.target_luma = (float)av_q2d(hdr->targeted_system_display_maximum_luminance);
        out->ootf.knee_x = (float)av_q2d(p.knee_point_x);
        out->ootf.knee_y = (float)av_q2d(p.knee_point_y);
        out->ootf.num_anchors = (uint8_t)QV_MIN(p.num_bezier_curve_anchors, 15);
        for (int i = 0; i < out->ootf.num_anchors; i++)
            out->ootf.anchors[i] = (float)av_q2d(p.bezier_curve_anchors[i]);
    }
}

void qv_map_hdr_metadata(qv_hdr_metadata *out, const AVFrame *frame)
{
    if (AVFrameSideData *sd = av_frame_get_side_data(frame, AV_FRAME_DATA_MASTERING_DISPLAY_METADATA)) {
        const AVMasteringDisplayMetadata *m = (const AVMasteringDisplayMetadata *)sd->data;
        if (m->has_primaries) {
            out->prim.red = cie_xy(m->display_primaries[0]);
            out->prim.green = cie_xy(m->display_primaries[1]);
            out->prim.blue = cie_xy(m->display_primaries[2]);
            out->prim.white = cie_xy(m->white_point);
        }
        if (m->has_luminance) {
            out->min_luma = (float)av_q2d(m->min_luminance);
            out->max_luma = (float)av_q2d(m->max_luminance);
        }
    }
    if (AVFrameSideData *sd = av_frame_get_side_data(frame, AV_FRAME_DATA_CONTENT_LIGHT_LEVEL)) {
        const AVContentLightMetadata *c = (const AVContentLightMetadata *)sd->data;
        out->max_cll = (float)c->MaxCLL;
        out->max_fall = (float)c->MaxFALL;
    }
    if (AVFrameSideData *sd = av_frame_get_side_data(frame, AV_FRAME_DATA_DYNAMIC_HDR_PLUS))
        map_hdr10plus(out, (const AVDynamicHDRPlus *)sd->data);
}
