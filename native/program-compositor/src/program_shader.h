// The program shader: its uniform block, the Metal source text the plug-in
// compiles at run time, and the C++ functions the Metal layer runs under the
// names that text declares ("stream_vertex", "stream_fragment").
#pragma once
#include <Metal/ShaderMath.hpp>

#include <cstddef>
#include <cstdint>

#include "program_transform.h"

namespace ProgramCompositor {

struct SceneTransform {
  metal::float4 primary;      // cos, sin, output aspect, scale x
  metal::float4 secondary;    // scale y, offset x, offset y, 0
  metal::float4 crop;         // top, right, bottom, left
  metal::float4 fitAndColor;  // fit x, fit y, 0, 0
  metal::float4 color;        // background r, g, b, 1
};

struct ProgramUniforms {
  SceneTransform incoming;
  SceneTransform outgoing;
  uint32_t transitionType;
  float progress;
  uint32_t outgoingEnabled;
  uint32_t overlayEnabled;
  uint32_t incomingTopDown;
  uint32_t outgoingTopDown;
  uint32_t overlayTopDown;
};
static_assert(sizeof(SceneTransform) == 80);
static_assert(offsetof(ProgramUniforms, outgoing) == 80);
static_assert(offsetof(ProgramUniforms, transitionType) == 160);
static_assert(offsetof(ProgramUniforms, progress) == 164);
static_assert(offsetof(ProgramUniforms, overlayTopDown) == 184);
static_assert(sizeof(ProgramUniforms) == 192);

SceneTransform MakeSceneTransform(const Transform& t);

// The Metal source text compiled by the device.
extern const char* const kProgramShaderSource;

// Links the shader functions' registration into the caller's binary.
void EnsureProgramShaderRegistered();

}  // namespace ProgramCompositor
