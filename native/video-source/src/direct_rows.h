// The direct conversion's planned rows: the conversion program's draw shaded
// in fixed point, row by row, where each output row reads the same source
// rows along its length (no quarter turn). Its results are those of the
// program's float form within a few hundredths of an 8-bit step.
#pragma once
#include <Metal/DrawPlans.hpp>

namespace qrb::video_source {

// Whether textures 0 and 1 are the two planes the program reads (R8Unorm
// luma, RG8Unorm chroma), so that both can be read straight from memory.
bool BiplanarPlanesBound(const metal::arguments& args);

// The planner registered with "directFragment".
bool PlanDirectRows(const MTL::AffineDraw& draw, const metal::arguments& args, MTL::PlanScratch& scratch,
                    MTL::DrawPlan* plan);

}  // namespace qrb::video_source
