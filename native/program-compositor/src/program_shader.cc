#include "program_shader.h"

#include "composition_rows.h"

#include <Metal/ShaderFunctions.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

namespace ProgramCompositor {

using namespace metal;

SceneTransform MakeSceneTransform(const Transform& t) {
  SceneTransform s;
  s.primary = float4(t.cosRotation, t.sinRotation, t.outputAspect, t.scaleX);
  s.secondary = float4(t.scaleY, t.offsetX, t.offsetY, 0.0f);
  s.crop = float4(t.cropTop, t.cropRight, t.cropBottom, t.cropLeft);
  s.fitAndColor = float4(t.fitX, t.fitY, 0.0f, 0.0f);
  s.color = float4(t.backgroundRed, t.backgroundGreen, t.backgroundBlue, 1.0f);
  return s;
}

const char* const kProgramShaderSource = R"msl(
#include <metal_stdlib>
using namespace metal;

struct SceneTransform {
  float4 primary;
  float4 secondary;
  float4 crop;
  float4 fitAndColor;
  float4 color;
};

struct ProgramUniforms {
  SceneTransform incoming;
  SceneTransform outgoing;
  uint transitionType;
  float progress;
  uint outgoingEnabled;
  uint overlayEnabled;
  uint incomingTopDown;
  uint outgoingTopDown;
  uint overlayTopDown;
};

struct StreamOut {
  float4 position [[position]];
  float2 uv;
};

vertex StreamOut stream_vertex(uint vid [[vertex_id]]) {
  const float2 positions[3] = { float2(-1.0, -1.0), float2(3.0, -1.0), float2(-1.0, 3.0) };
  const float2 coords[3] = { float2(0.0, 0.0), float2(2.0, 0.0), float2(0.0, 2.0) };
  StreamOut out;
  out.position = float4(positions[vid], 0.0, 1.0);
  out.uv = coords[vid];
  return out;
}

static float4 scene_sample(texture2d<float> source, sampler s, float2 d, constant SceneTransform& t, uint topDown) {
  float2 p = d - float2(0.5);
  p -= float2(t.secondary.y, t.secondary.z);
  p.x *= t.primary.z;
  float2 r = float2(t.primary.x * p.x - t.primary.y * p.y, t.primary.y * p.x + t.primary.x * p.y);
  r /= max(float2(t.primary.w, t.secondary.x), float2(0.0001));
  r.x /= t.primary.z;
  float2 uv = r + float2(0.5);
  float2 e = r * t.fitAndColor.xy + float2(0.5);
  float4 background = float4(t.color.rgb, 1.0);
  if (any(e < 0.0) || any(e > 1.0)) return background;
  if (t.crop.x + t.crop.z >= 1.0 || t.crop.w + t.crop.y >= 1.0) return background;
  if (uv.x < t.crop.w || uv.x > 1.0 - t.crop.y || uv.y < t.crop.z || uv.y > 1.0 - t.crop.x) return background;
  if (topDown != 0) uv.y = 1.0 - uv.y;
  return source.sample(s, uv);
}

fragment float4 stream_fragment(StreamOut in [[stage_in]],
                                texture2d<float> incoming [[texture(0)]],
                                texture2d<float> overlay [[texture(1)]],
                                texture2d<float> outgoing [[texture(2)]],
                                sampler s [[sampler(0)]],
                                constant ProgramUniforms& u [[buffer(0)]]) {
  float2 uv = in.uv;
  float4 next = scene_sample(incoming, s, uv, u.incoming, u.incomingTopDown);
  float4 under = next;
  if (u.outgoingEnabled != 0 && u.progress < 1.0) {
    float4 old = scene_sample(outgoing, s, uv, u.outgoing, u.outgoingTopDown);
    float p = clamp(u.progress, 0.0, 1.0);
    switch (u.transitionType) {
      case 1: under = mix(old, next, p); break;
      case 2: under = p < 0.5 ? float4(old.rgb * (1.0 - 2.0 * p), 1.0) : float4(next.rgb * (2.0 * (p - 0.5)), 1.0); break;
      case 3: under = uv.x <= p ? next : old; break;
      case 4: under = uv.x >= 1.0 - p ? next : old; break;
      case 5: under = uv.y >= 1.0 - p ? next : old; break;
      case 6: under = uv.y <= p ? next : old; break;
      case 7: under = distance(uv, float2(0.5)) <= 0.72 * p ? next : old; break;
      case 8: under = fract(10.0 * uv.x) <= p ? next : old; break;
      case 9: {
        float z = 0.18 + (1.0 - 0.18) * p;
        float2 zuv = (uv - float2(0.5)) / z + float2(0.5);
        under = (any(zuv < 0.0) || any(zuv > 1.0)) ? old : scene_sample(incoming, s, zuv, u.incoming, u.incomingTopDown);
        break;
      }
      default: under = next; break;
    }
  }
  if (u.overlayEnabled == 0) return under;
  float2 ouv = uv;
  if (u.overlayTopDown != 0) ouv.y = 1.0 - ouv.y;
  float4 over = overlay.sample(s, ouv);
  return float4(over.rgb + under.rgb * (1.0 - over.a), over.a + under.a * (1.0 - over.a));
}
)msl";

namespace {

// The shader functions are templates over their float type: `float` shades
// one pixel, `float_lanes` a row of neighbouring pixels at once, with the same
// result per pixel (see ShaderLanes.hpp).
template <typename F>
struct StreamOut {
  vec<F, 4> position;
  vec<F, 2> uv;
};

StreamOut<float> stream_vertex(uint vid, const arguments&) {
  static const float2 kPositions[3] = {float2(-1.0f, -1.0f), float2(3.0f, -1.0f), float2(-1.0f, 3.0f)};
  static const float2 kCoords[3] = {float2(0.0f, 0.0f), float2(2.0f, 0.0f), float2(0.0f, 2.0f)};
  StreamOut<float> out;
  out.position = float4(kPositions[vid % 3], 0.0f, 1.0f);
  out.uv = kCoords[vid % 3];
  return out;
}

// Where output point d falls in a scene's picture: the source point to
// sample, and the pixels outside the placed and cropped picture (all of them
// when the crop leaves nothing).
template <typename F>
struct ScenePoint {
  vec<F, 2> uv;
  mask_of<F> outside;
  bool empty;
};

// A scene at its own size and place: not rotated, scaled, moved, fitted or
// cropped, with an output aspect far from overflow. Zeros are +0 bit for bit.
bool upright(const SceneTransform& t) {
  auto zero = [](float v) { return std::bit_cast<std::uint32_t>(v) == 0u; };
  const float aspect = t.primary.z;
  return t.primary.x == 1.0f && zero(t.primary.y) && t.primary.w == 1.0f && t.secondary.x == 1.0f &&
         zero(t.secondary.y) && zero(t.secondary.z) && t.fitAndColor.x == 1.0f && t.fitAndColor.y == 1.0f &&
         zero(t.crop.x) && zero(t.crop.y) && zero(t.crop.z) && zero(t.crop.w) && aspect >= 0x1p-32f &&
         aspect <= 0x1p32f;
}

template <typename F>
ScenePoint<F> scene_point(const vec<F, 2>& d, const SceneTransform& t, uint topDown) {
  if (upright(t)) {
    // The general computation below with its identities left out, which
    // gives the same point: the stream vertex's coordinates are within 0..2,
    // so p is finite and then p - 0, 1 * p, 0 * p (a zero), p / max(1,
    // 0.0001) and r * 1 change at most the sign of a zero, which the sums
    // with 0.5 that follow drop. The fit and crop tests then test uv alone.
    vec<F, 2> r = d - float2(0.5f);
    r.x *= t.primary.z;
    r.x /= t.primary.z;
    vec<F, 2> uv = r + float2(0.5f);
    const mask_of<F> outside = any(uv < 0.0f) || any(uv > 1.0f);
    if (topDown != 0) uv.y = 1.0f - uv.y;
    return {uv, outside, false};
  }
  vec<F, 2> p = d - float2(0.5f);
  p -= float2(t.secondary.y, t.secondary.z);
  p.x *= t.primary.z;
  vec<F, 2> r(t.primary.x * p.x - t.primary.y * p.y, t.primary.y * p.x + t.primary.x * p.y);
  r /= max(float2(t.primary.w, t.secondary.x), float2(0.0001f));
  r.x /= t.primary.z;
  vec<F, 2> uv = r + float2(0.5f);
  vec<F, 2> e = r * t.fitAndColor.xy() + float2(0.5f);
  const bool empty = t.crop.x + t.crop.z >= 1.0f || t.crop.w + t.crop.y >= 1.0f;
  const mask_of<F> outside = any(e < 0.0f) || any(e > 1.0f) || uv.x < t.crop.w || uv.x > 1.0f - t.crop.y ||
                             uv.y < t.crop.z || uv.y > 1.0f - t.crop.x;
  if (topDown != 0) uv.y = 1.0f - uv.y;
  return {uv, outside, empty};
}

// Two scenes placed alike (the same position, scale, rotation, crop and
// fit, and the same row order) map each output point to the same source
// point.
bool placed_alike(const SceneTransform& a, uint aTopDown, const SceneTransform& b, uint bTopDown) {
  return aTopDown == bTopDown && std::memcmp(&a, &b, offsetof(SceneTransform, color)) == 0;
}

// The scene's colour at a point: the background outside the placed and
// cropped picture, the source's sample inside. Pixels not in `active` are
// not sampled.
template <typename F>
vec<F, 4> scene_sample(const texture2d<float>& source, const sampler& s, const ScenePoint<F>& at,
                       const SceneTransform& t, const mask_of<F>& active) {
  const vec<F, 4> background(float4(t.color.r, t.color.g, t.color.b, 1.0f));
  if (at.empty || every_lane(at.outside)) return background;
  // Inside everywhere (the usual case): the select would keep every sample.
  if (!any_lane(at.outside)) return source.sample(s, at.uv, active);
  return select(source.sample(s, at.uv, active && !at.outside), background, at.outside);
}

template <typename F>
vec<F, 4> scene_sample(const texture2d<float>& source, const sampler& s, const vec<F, 2>& d,
                       const SceneTransform& t, uint topDown, const mask_of<F>& active) {
  return scene_sample(source, s, scene_point(d, t, topDown), t, active);
}

// Two scenes at one point (placed alike): the incoming and outgoing colours
// scene_sample gives each, with the texel addressing shared.
template <typename F>
struct SceneColours {
  vec<F, 4> incoming, outgoing;
};

template <typename F>
SceneColours<F> scene_samples(const texture2d<float>& incoming, const texture2d<float>& outgoing, const sampler& s,
                              const ScenePoint<F>& at, const SceneTransform& tIncoming,
                              const SceneTransform& tOutgoing, const mask_of<F>& active) {
  const vec<F, 4> backIncoming(float4(tIncoming.color.r, tIncoming.color.g, tIncoming.color.b, 1.0f));
  const vec<F, 4> backOutgoing(float4(tOutgoing.color.r, tOutgoing.color.g, tOutgoing.color.b, 1.0f));
  if (at.empty || every_lane(at.outside)) return {backIncoming, backOutgoing};
  vec<F, 4> fromIncoming(uninitialized), fromOutgoing(uninitialized);
  if (!any_lane(at.outside)) {
    incoming.sample_both(outgoing, s, at.uv, active, &fromIncoming, &fromOutgoing);
    return {fromIncoming, fromOutgoing};
  }
  incoming.sample_both(outgoing, s, at.uv, active && !at.outside, &fromIncoming, &fromOutgoing);
  return {select(fromIncoming, backIncoming, at.outside), select(fromOutgoing, backOutgoing, at.outside)};
}

// A cut of an upright source at the output's own size and place, with no
// outgoing scene shown and no overlay: every output pixel is sampled at the
// centre of a source texel, which gives that texel back, so the rows are
// copied.
struct CutRows {
  TexelRows source;
  bool stream;  // the target is written around the caches
};

void ShadeCutSpan(const void* state, const MTL::PlannedSpan& span) {
  const CutRows& c = *static_cast<const CutRows*>(state);
  const std::uint8_t* from = c.source.at(span.x, span.y);
  const auto bytes = static_cast<std::size_t>(span.count) * 4;
  if (c.stream) {
    MTL::StreamBytes(span.out, from, bytes);
    MTL::StreamedStoresDone();
  } else {
    std::memcpy(span.out, from, bytes);
  }
}

bool PlanCut(const MTL::AffineDraw& draw, const arguments& args, MTL::PlanScratch& scratch, MTL::DrawPlan* plan) {
  if (draw.attributes < 2 || draw.target.pixel_format != MTL::PixelFormatBGRA8Unorm || !args.buffers[0].bytes ||
      args.buffers[0].length < sizeof(ProgramUniforms))
    return false;
  ProgramUniforms u;
  std::memcpy(&u, args.buffers[0].bytes, sizeof u);
  const texture_memory& source = args.textures[0];
  if ((u.outgoingEnabled != 0 && u.progress < 1.0f) || u.overlayEnabled != 0 || !upright(u.incoming) ||
      !source.bytes || source.pixel_format != MTL::PixelFormatBGRA8Unorm || !args.sampler_bound[0] ||
      args.samplers[0].coordinates != coord::normalized)
    return false;
  TexelRows rows;
  if (!MapTexelCentres(draw, source, u.incomingTopDown != 0, &rows)) return false;
  auto* cut = new (scratch.take(sizeof(CutRows))) CutRows{rows, MTL::StreamsTarget(draw.target)};
  plan->shade = &ShadeCutSpan;
  plan->state = cut;
  // Copying is bound by the memory bus, which one thread keeps busy: a
  // helper would add its wake-up and hardly shorten the pass (a 1080p frame
  // copies in well under a millisecond).
  plan->threads = 1;
  return true;
}

// The draws whose rows are planned: the cut's copy, and compositions of
// scenes at their own place.
bool PlanStreamDraw(const MTL::AffineDraw& draw, const arguments& args, MTL::PlanScratch& scratch,
                    MTL::DrawPlan* plan) {
  return PlanCut(draw, args, scratch, plan) || PlanComposition(draw, args, scratch, plan);
}

template <typename F>
vec<F, 4> stream_fragment(const StreamOut<F>& in, const arguments& args) {
  const ProgramUniforms& u = args.constant<ProgramUniforms>(0);
  texture2d<float> incoming = args.texture(0);
  sampler s = args.sampler_at(0);
  const mask_of<F> every(true);
  vec<F, 2> uv = in.uv;
  const ScenePoint<F> incomingPoint = scene_point(uv, u.incoming, u.incomingTopDown);
  const bool outgoingShown = u.outgoingEnabled != 0 && u.progress < 1.0f;
  vec<F, 4> next(uninitialized), old(uninitialized);
  if (outgoingShown && placed_alike(u.incoming, u.incomingTopDown, u.outgoing, u.outgoingTopDown)) {
    // The same computation gives the same point: it is made once when the
    // scenes are placed alike, and so is the addressing of its texels.
    const SceneColours<F> both = scene_samples(incoming, args.texture(2), s, incomingPoint, u.incoming, u.outgoing, every);
    next = both.incoming;
    old = both.outgoing;
  } else {
    next = scene_sample(incoming, s, incomingPoint, u.incoming, every);
    if (outgoingShown) old = scene_sample(args.texture(2), s, uv, u.outgoing, u.outgoingTopDown, every);
  }
  vec<F, 4> under = next;
  if (outgoingShown) {
    float p = clamp(u.progress, 0.0f, 1.0f);
    switch (u.transitionType) {
      case kTransitionDissolve: under = mix(old, next, p); break;
      case kTransitionFadeBlack:
        under = p < 0.5f ? vec<F, 4>(old.rgb() * (1.0f - 2.0f * p), F(1.0f))
                         : vec<F, 4>(next.rgb() * (2.0f * (p - 0.5f)), F(1.0f));
        break;
      case kTransitionWipeLeft: under = select(old, next, uv.x <= p); break;
      case kTransitionWipeRight: under = select(old, next, uv.x >= 1.0f - p); break;
      case kTransitionWipeUp: under = select(old, next, uv.y >= 1.0f - p); break;
      case kTransitionWipeDown: under = select(old, next, uv.y <= p); break;
      case kTransitionIris: under = select(old, next, distance(uv, float2(0.5f)) <= 0.72f * p); break;
      case kTransitionBlinds: under = select(old, next, fract(10.0f * uv.x) <= p); break;
      case kTransitionZoom: {
        float z = 0.18f + (1.0f - 0.18f) * p;
        vec<F, 2> zuv = (uv - float2(0.5f)) / z + float2(0.5f);
        const mask_of<F> away = any(zuv < 0.0f) || any(zuv > 1.0f);
        under = select(scene_sample(incoming, s, zuv, u.incoming, u.incomingTopDown, !away), old, away);
        break;
      }
      default: under = next; break;
    }
  }
  if (u.overlayEnabled == 0) return under;
  vec<F, 2> ouv = uv;
  if (u.overlayTopDown != 0) ouv.y = 1.0f - ouv.y;
  vec<F, 4> over = args.texture(1).sample(s, ouv);
  return vec<F, 4>(over.rgb() + under.rgb() * (1.0f - over.a), over.a + under.a * (1.0f - over.a));
}

}  // namespace

void EnsureProgramShaderRegistered() {
  static const MTL::ShaderRegistration vertex = MTL::RegisterVertexFunction("stream_vertex", stream_vertex);
  static const MTL::ShaderRegistration fragment =
      MTL::RegisterFragmentFunction<stream_fragment<float>, stream_fragment<float_lanes>>("stream_fragment", PlanStreamDraw);
}

}  // namespace ProgramCompositor
