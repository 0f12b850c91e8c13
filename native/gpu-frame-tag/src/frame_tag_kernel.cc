#include "frame_tag_kernel.h"

#include <Metal/ShaderFunctions.hpp>

namespace qrb::frame_tag {

const char* const kFrameTagSource = R"msl(
#include <metal_stdlib>
using namespace metal;

kernel void frame_tag(texture2d<float, access::read> frame [[texture(0)]],
                      device uint* words [[buffer(0)]],
                      constant uint2& position [[buffer(1)]],
                      uint2 gid [[thread_position_in_grid]]) {
  if (gid.x != 0 || gid.y != 0) return;
  for (uint n = 0; n < 4; ++n) {
    uint word = 0;
    for (uint bit = 0; bit < 32; ++bit) {
      float3 rgb = frame.read(uint2(position.x + 32 * n + bit, position.y)).rgb;
      float luma = 0.2126 * rgb.r + 0.7152 * rgb.g + 0.0722 * rgb.b;
      if (luma > 0.5) word |= 1u << bit;
    }
    words[n] = word;
  }
}
)msl";

namespace {

using namespace metal;

// The C++ form of the source above, which the CPU executor runs.
void frame_tag(const thread_position& tid, const arguments& args) {
  if (tid.thread_position_in_grid.x != 0 || tid.thread_position_in_grid.y != 0) return;
  const texture2d<float, access::read> frame = args.texture<float, access::read>(0);
  uint* words = args.device_pointer<uint>(0, 4);
  const uint2 position = args.constant<uint2>(1);
  for (uint n = 0; n < 4; ++n) {
    uint word = 0;
    for (uint bit = 0; bit < 32; ++bit) {
      const float4 pixel = frame.read(uint2(position.x + 32 * n + bit, position.y));
      const float luma = 0.2126f * pixel.x + 0.7152f * pixel.y + 0.0722f * pixel.z;
      if (luma > 0.5f) word |= 1u << bit;
    }
    words[n] = word;
  }
}

}  // namespace

void EnsureFrameTagKernelRegistered() {
  static const MTL::ShaderRegistration kernel = MTL::RegisterKernelFunction("frame_tag", frame_tag);
}

}  // namespace qrb::frame_tag
