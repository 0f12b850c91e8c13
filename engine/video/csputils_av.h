// The engine's colour values against libav's colour fields and HDR side data.
// Values without a counterpart map to 0 (libav to engine) or to libav's
// "unspecified" (engine to libav).
#pragma once

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "video/csputils.h"

qv_csp qv_csp_from_av(AVColorSpace spc);
AVColorSpace qv_csp_to_av(qv_csp csp);
qv_csp_levels qv_csp_levels_from_av(AVColorRange range);
AVColorRange qv_csp_levels_to_av(qv_csp_levels levels);
qv_csp_prim qv_csp_prim_from_av(AVColorPrimaries prim);
AVColorPrimaries qv_csp_prim_to_av(qv_csp_prim prim);
qv_csp_trc qv_csp_trc_from_av(AVColorTransferCharacteristic trc);
AVColorTransferCharacteristic qv_csp_trc_to_av(qv_csp_trc trc);
qv_chroma_location qv_chroma_location_from_av(AVChromaLocation loc);
AVChromaLocation qv_chroma_location_to_av(qv_chroma_location loc);

// HDR metadata from a frame's mastering display, content light level and
// HDR10+ side data; fields without side data are left as they are.
void qv_map_hdr_metadata(qv_hdr_metadata *out, const AVFrame *frame);
