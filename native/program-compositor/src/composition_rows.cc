#include "composition_rows.h"

#include <Metal/ShaderFunctions.hpp>
#include <Metal/ShaderLanes.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace ProgramCompositor {
namespace {

// Whether texel coordinate at + p * per (less half a texel) of pixels p0..p1-1
// lands within 1/1024 of a texel centre at every pixel, one texel apart in the
// direction of `step`, inside a texture of `size` texels: the texel of p0 then
// goes to `first`. (A sample that close to a centre rounds to the texel.)
bool OnTexelCentres(double at, double per, std::int64_t p0, std::int64_t p1, std::int64_t step, std::uint32_t size,
                    std::int64_t* first) {
  constexpr double kNear = 1.0 / 1024.0;
  const double start = at + static_cast<double>(p0) * per;
  const double texel = std::round(start);
  const double last = texel + static_cast<double>(step * (p1 - 1 - p0));
  if (!(std::fabs(start - texel) <= kNear / 2 && std::fabs((per - static_cast<double>(step)) * (p1 - p0)) <= kNear / 2))
    return false;
  if (std::min(texel, last) < 0 || std::max(texel, last) > size - 1.0) return false;
  *first = static_cast<std::int64_t>(texel);
  return true;
}

// What the rows of a composition read and mix.
struct CompositionRows {
  TexelRows incoming, outgoing, overlay;
  std::uint32_t transition;  // kTransitionCut when no outgoing scene is shown
  float progress;            // clamped to 0..1
  bool overlayShown;
  bool stream;  // the target is written around the caches
};

using L = metal::lanes<8>;
using Words = metal::lane_vectors<8>::u;
using Mask = metal::lane_mask<8>;
constexpr int kLanes = 8;

Words LoadWords(const std::uint8_t* from) {
  Words w;
  std::memcpy(&w, from, sizeof w);
  return w;
}

// Channel m (in memory order: B, G, R, A) of eight texels, as the sampler
// gives a texel: its byte times 1/255.
[[gnu::always_inline]] inline L Channel(const Words& texels, int m) {
  return L(__builtin_convertvector(metal::channel_bytes<kLanes>(texels, m), L::native)) * L(1.0f / 255.0f);
}

// The BGRA8Unorm store of the colour (channels in memory order), as the
// fragment function's is: clamp to 0..1 (NaN to 0), scale, round to nearest.
[[gnu::always_inline]] inline Words Pack(const L c[4]) {
  Words words{};
  QRB_METAL_EACH(m, 4) {
    const L low(c[m].v > L(0.0f).v ? c[m].v : L(0.0f).v);
    const L high(low.v < L(1.0f).v ? low.v : L(1.0f).v);
    const L scaled = high * L(255.0f) + L(0.5f);
    words |= __builtin_convertvector(__builtin_convertvector(scaled.v, L::native_int), Words) << (8 * m);
  }
  return words;
}

// The pixels of a transition between scenes that take the new scene's
// texel, by the interpolated coordinate d the fragment function tests.
[[gnu::always_inline]] inline Mask ShowsNext(std::uint32_t transition, const L& dx, const L& dy, float p) {
  switch (transition) {
    case kTransitionWipeLeft: return dx <= L(p);
    case kTransitionWipeRight: return dx >= L(1.0f - p);
    case kTransitionWipeUp: return dy >= L(1.0f - p);
    case kTransitionWipeDown: return dy <= L(p);
    case kTransitionIris: {
      const L x = dx - L(0.5f), y = dy - L(0.5f);
      L s(0.0f);
      s += x * x;
      s += y * y;
      // sqrt(s) <= r, with the square root taken only near the circle: well
      // inside or outside it (1e-5 of r squared), no rounding of the root
      // could change the answer.
      const float r = 0.72f * p;
      const double square = static_cast<double>(r) * r;
      Mask in = s <= L(static_cast<float>(square * (1.0 - 1e-5)));
      const Mask near = !in && (s < L(static_cast<float>(square * (1.0 + 1e-5))));
      if (metal::any_lane(near)) {
        QRB_METAL_EACH(i, kLanes) {
          if (near[i]) in.v[i] = std::sqrt(s[i]) <= r ? -1 : 0;
        }
      }
      return in;
    }
    case kTransitionBlinds: return metal::fract(L(10.0f) * dx) <= L(p);
    default: return Mask(true);
  }
}

// Eight pixels: the scenes' texels, the overlay's, and where they are the
// coordinate d. The operations are the fragment function's, on the texels
// it samples at their centres.
[[gnu::always_inline]] inline Words ComposeEight(const CompositionRows& c, const Words& next, const Words& old,
                                                 const Words& over, const L& dx, const L& dy) {
  const float p = c.progress;
  L under[4];
  switch (c.transition) {
    case kTransitionDissolve:
      QRB_METAL_EACH(m, 4) {
        const L o = Channel(old, m);
        under[m] = o + (Channel(next, m) - o) * L(p);
      }
      break;
    case kTransitionFadeBlack: {
      const bool out = p < 0.5f;
      const float f = out ? 1.0f - 2.0f * p : 2.0f * (p - 0.5f);
      QRB_METAL_EACH(m, 3) under[m] = Channel(out ? old : next, m) * L(f);
      under[3] = L(1.0f);
      break;
    }
    default: {
      // A cut, or a transition that shows one texel of either scene.
      const Words shown =
          c.transition == kTransitionCut ? next : (ShowsNext(c.transition, dx, dy, p).v ? next : old);
      QRB_METAL_EACH(m, 4) under[m] = Channel(shown, m);
      break;
    }
  }
  if (!c.overlayShown) return Pack(under);
  L out[4];
  const L inverse = L(1.0f) - Channel(over, 3);
  QRB_METAL_EACH(m, 4) out[m] = Channel(over, m) + under[m] * inverse;
  return Pack(out);
}

QRB_METAL_SPAN_TARGETS void ShadeCompositionSpan(const void* state, const MTL::PlannedSpan& span) {
  const CompositionRows& c = *static_cast<const CompositionRows*>(state);
  const std::uint8_t* next = c.incoming.at(span.x, span.y);
  const std::uint8_t* old = c.transition == kTransitionCut ? next : c.outgoing.at(span.x, span.y);
  const std::uint8_t* over = c.overlayShown ? c.overlay.at(span.x, span.y) : next;
  const float base[2] = {span.base[0], span.base[1]}, step[2] = {span.step[0], span.step[1]};
  const L iota = L::iota();
  std::uint8_t* out = span.out;
  for (std::int64_t first = 0; first < span.count; first += MTL::detail::kSpanBlock) {
    const int n = static_cast<int>(std::min<std::int64_t>(span.count - first, MTL::detail::kSpanBlock));
    alignas(32) std::uint32_t packed[MTL::detail::kSpanBlock];
    for (int j = 0; j < n; j += kLanes) {
      // The coordinate as the span loop steps it: base + k * step.
      const L k = L(static_cast<float>(first + j)) + iota;
      const L dx = L(base[0]) + k * L(step[0]), dy = L(base[1]) + k * L(step[1]);
      const std::size_t at = static_cast<std::size_t>(first + j) * 4;
      Words words;
      if (j + kLanes <= n) {
        words = ComposeEight(c, LoadWords(next + at), LoadWords(old + at), LoadWords(over + at), dx, dy);
      } else {
        // The last pixels of the span: no texel past them is read.
        alignas(32) std::uint8_t rest[3][kLanes * 4] = {};
        const std::size_t bytes = static_cast<std::size_t>(n - j) * 4;
        std::memcpy(rest[0], next + at, bytes);
        std::memcpy(rest[1], old + at, bytes);
        std::memcpy(rest[2], over + at, bytes);
        words = ComposeEight(c, LoadWords(rest[0]), LoadWords(rest[1]), LoadWords(rest[2]), dx, dy);
      }
      std::memcpy(packed + j, &words, std::min<std::size_t>(sizeof words, static_cast<std::size_t>(n - j) * 4));
    }
    const std::size_t bytes = static_cast<std::size_t>(n) * 4;
    if (c.stream) {
      MTL::StreamBytes(out, reinterpret_cast<const std::uint8_t*>(packed), bytes);
    } else {
      std::memcpy(out, packed, bytes);
    }
    out += bytes;
  }
  if (c.stream) MTL::StreamedStoresDone();
}

bool Bgra8(const metal::texture_memory& t) { return t.bytes && t.pixel_format == MTL::PixelFormatBGRA8Unorm; }

}  // namespace

bool AtOwnPlace(const SceneTransform& t) {
  const float aspect = t.primary.z;
  return t.primary.x == 1.0f && t.primary.y == 0.0f && t.primary.w == 1.0f && t.secondary.x == 1.0f &&
         t.secondary.y == 0.0f && t.secondary.z == 0.0f && t.fitAndColor.x == 1.0f && t.fitAndColor.y == 1.0f &&
         t.crop.x == 0.0f && t.crop.y == 0.0f && t.crop.z == 0.0f && t.crop.w == 0.0f && aspect >= 0x1p-32f &&
         aspect <= 0x1p32f;
}

bool MapTexelCentres(const MTL::AffineDraw& draw, const metal::texture_memory& source, bool topDown, TexelRows* rows) {
  if (!Bgra8(source) || draw.attributes < 2) return false;
  // Upright, uv is the interpolated coordinate, its y turned for a top-down
  // source; neither may change along the other axis.
  const double w = source.width, h = source.height;
  const double flip = topDown ? -1.0 : 1.0;
  const double rowAt = ((topDown ? 1.0 : 0.0) + flip * draw.at[1]) * h - 0.5;
  if (!(std::fabs(draw.perY[0] * w) * (draw.y1 - draw.y0) <= 1e-4 &&
        std::fabs(draw.perX[1] * h) * (draw.x1 - draw.x0) <= 1e-4))
    return false;
  std::int64_t column = 0, row = 0, rowStep = 0;
  for (std::int64_t step : {1, -1}) {
    if (OnTexelCentres(rowAt, flip * draw.perY[1] * h, draw.y0, draw.y1, step, source.height, &row)) rowStep = step;
  }
  if (rowStep == 0 ||
      !OnTexelCentres(draw.at[0] * w - 0.5, draw.perX[0] * w, draw.x0, draw.x1, 1, source.width, &column))
    return false;
  *rows = TexelRows{source.bytes, source.bytes_per_row, row - rowStep * draw.y0, rowStep, column - draw.x0};
  return true;
}

bool PlanComposition(const MTL::AffineDraw& draw, const metal::arguments& args, MTL::PlanScratch& scratch,
                     MTL::DrawPlan* plan) {
  if (draw.target.pixel_format != MTL::PixelFormatBGRA8Unorm || !args.buffers[0].bytes ||
      args.buffers[0].length < sizeof(ProgramUniforms) || !args.sampler_bound[0] ||
      args.samplers[0].coordinates != metal::coord::normalized)
    return false;
  ProgramUniforms u;
  std::memcpy(&u, args.buffers[0].bytes, sizeof u);
  const bool outgoingShown = u.outgoingEnabled != 0 && u.progress < 1.0f;
  std::uint32_t transition = kTransitionCut;
  if (outgoingShown) {
    transition = u.transitionType;
    switch (transition) {
      case kTransitionDissolve:
      case kTransitionFadeBlack:
      case kTransitionWipeLeft:
      case kTransitionWipeRight:
      case kTransitionWipeUp:
      case kTransitionWipeDown:
      case kTransitionIris:
      case kTransitionBlinds: break;
      default: return false;  // the zoom samples between texels; others show the new scene alone
    }
  }
  // A plain cut is the copy's own.
  if (transition == kTransitionCut && u.overlayEnabled == 0) return false;
  CompositionRows rows{};
  if (!AtOwnPlace(u.incoming) || !MapTexelCentres(draw, args.textures[0], u.incomingTopDown != 0, &rows.incoming))
    return false;
  if (transition != kTransitionCut &&
      (!AtOwnPlace(u.outgoing) || !MapTexelCentres(draw, args.textures[2], u.outgoingTopDown != 0, &rows.outgoing)))
    return false;
  rows.overlayShown = u.overlayEnabled != 0;
  if (rows.overlayShown && !MapTexelCentres(draw, args.textures[1], u.overlayTopDown != 0, &rows.overlay)) return false;
  rows.transition = transition;
  rows.progress = std::clamp(u.progress, 0.0f, 1.0f);
  rows.stream = MTL::StreamsTarget(draw.target);
  plan->shade = &ShadeCompositionSpan;
  plan->state = new (scratch.take(sizeof(CompositionRows))) CompositionRows(rows);
  // Mixing texels is bound by the memory bus soon: a few threads keep it
  // busy, and more would wait on it. One per two million pixels, at least
  // two and at most four.
  const std::uint64_t pixels = static_cast<std::uint64_t>(draw.x1 - draw.x0) * (draw.y1 - draw.y0);
  plan->threads = static_cast<unsigned>(std::clamp<std::uint64_t>((pixels + (1u << 21) - 1) >> 21, 2, 4));
  return true;
}

}  // namespace ProgramCompositor
