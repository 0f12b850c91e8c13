// Planned rows of the program shader for scenes at their own place (upright,
// filling the output): a source of the output's size gives each pixel the
// texel at its centre, so the cut copies rows and a composition (a transition
// between such scenes, the overlay over them) mixes texels without filtering
// them; a source of another size is filtered from tables made once a draw.
#pragma once
#include <Metal/DrawPlans.hpp>
#include <Metal/ShaderMath.hpp>

#include <cstddef>
#include <cstdint>

#include "program_shader.h"

namespace metal {
class arguments;
}

namespace ProgramCompositor {

// Where a source's texels are read when each output pixel samples one texel
// centre: the texel of output pixel (x, y) lies in source row
// firstRow + rowStep * y, column x + columnShift.
struct TexelRows {
  const std::uint8_t* bytes;
  std::size_t stride;
  std::int64_t firstRow, rowStep, columnShift;

  const std::uint8_t* at(std::int64_t x, std::int64_t y) const {
    return bytes + static_cast<std::size_t>(firstRow + rowStep * y) * stride + static_cast<std::size_t>(x + columnShift) * 4;
  }
};

// Whether a BGRA8Unorm source sampled at the draw's interpolated coordinate
// (its y turned for a top-down source) lands on texel centres, one texel per
// pixel; fills `rows` when it does.
bool MapTexelCentres(const MTL::AffineDraw& draw, const metal::texture_memory& source, bool topDown, TexelRows* rows);

// A scene placed at its own size and place by value: upright, not scaled,
// moved, fitted or cropped (a zero of either sign), with an output aspect
// far from overflow.
bool AtOwnPlace(const SceneTransform& t);

// The planner of a composition of scenes at their own place: a transition
// other than the zoom, the overlay over a cut or a transition, a cut of a
// source of another size. False for every other draw, which the fragment
// function shades.
bool PlanComposition(const MTL::AffineDraw& draw, const metal::arguments& args, MTL::PlanScratch& scratch,
                     MTL::DrawPlan* plan);

}  // namespace ProgramCompositor
