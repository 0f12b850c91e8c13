#include "composition_rows.h"

#include <Metal/ShaderFunctions.hpp>
#include <Metal/ShaderLanes.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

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

// A scene that fills the output upright from a source of another size:
// each pixel filters the four texels round its point, clamped to the edge.
// Per output column (from the draw's first, with kLanes more that read texel
// 0): the byte offsets of its left and right texel in a row and the weight
// of the right one. Row y's texel row coordinate is rowAt + y * rowPer.
// `serial` tells this draw's scene from every other one's.
struct FilteredRows {
  std::uint64_t serial;
  const std::uint8_t* bytes;
  std::size_t stride;
  std::int64_t height, firstColumn;
  double rowAt, rowPer;
  const std::int32_t* left;
  const std::int32_t* right;
  const float* across;
};

// A scene: one texel per pixel, or filtered.
struct SceneRows {
  bool filtered;
  TexelRows texels;
  FilteredRows filter;
};

// What the rows of a composition read and mix.
struct CompositionRows {
  SceneRows incoming, outgoing;
  TexelRows overlay;
  std::uint32_t transition;  // kTransitionCut when no outgoing scene is shown
  float progress;            // clamped to 0..1
  bool overlayShown;
  bool stream;  // the target is written around the caches
};

using L = metal::lanes<8>;
using Words = metal::lane_vectors<8>::u;
using Mask = metal::lane_mask<8>;
constexpr int kLanes = 8;

// Eight floats read and written as one vector, in a register (a copy
// through a lanes object goes through the stack).
[[gnu::always_inline]] inline L LoadFloats(const float* from) {
  L::native v;
  __builtin_memcpy(&v, from, sizeof v);
  return L(v);
}
[[gnu::always_inline]] inline void StoreFloats(float* to, const L& l) { __builtin_memcpy(to, &l.v, sizeof l.v); }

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

// One span of a scene as its rows read it.
struct SceneSpan {
  const std::uint8_t* row;  // texels: the span's first texel
  const float* upper;       // filtered: the upper and lower texel row filtered across, see FilteredAcross
  const float* lower;
  std::size_t plane;  // filtered: floats from one channel's plane to the next
  float down;         // filtered: the lower row's weight
};

// A texel row filtered across: for each pixel of a span, its left and right
// texel mixed by the pixel's weight, per channel (in memory order, not yet
// scaled to 0..1), kLanes pixels past the span's last. Rows are filtered
// across first and then down, so consecutive output rows that read the
// same texel row (every row of an enlarged source reads one of the rows
// above it) share it: each worker keeps the last few it made.
struct AcrossRow {
  std::uint64_t serial = 0;  // of the scene; 0 for none
  std::int64_t row = -1, x = 0, count = 0;
  std::uint64_t used = 0;
  std::vector<float> planes;
};

struct AcrossRows {
  // Two rows for each of two filtered scenes.
  AcrossRow rows[4];
  std::uint64_t clock = 0;
};

std::size_t PlaneFloats(std::int64_t count) { return static_cast<std::size_t>(count + kLanes); }

QRB_METAL_SPAN_TARGETS void FilterAcross(const FilteredRows& f, std::int64_t row, std::int64_t x, std::int64_t count,
                                         float* planes) {
  const std::uint8_t* texels = f.bytes + static_cast<std::size_t>(row) * f.stride;
  const std::int64_t column = x - f.firstColumn;
  const std::int32_t* left = f.left + column;
  const std::int32_t* right = f.right + column;
  const float* across = f.across + column;
  const std::size_t plane = PlaneFloats(count);
  // The tables reach kLanes columns past the span's last pixel.
  auto gather = [&](const std::int32_t* offsets, std::int64_t i) __attribute__((always_inline)) {
    Words w;
    QRB_METAL_EACH(lane, kLanes) {
      std::uint32_t word;
      std::memcpy(&word, texels + offsets[i + lane], 4);
      w[lane] = word;
    }
    return w;
  };
  for (std::int64_t i = 0; i < count; i += kLanes) {
    const Words t0 = gather(left, i), t1 = gather(right, i);
    const L ax = LoadFloats(across + i);
    QRB_METAL_EACH(m, 4) {
      const L a0(__builtin_convertvector(metal::channel_bytes<kLanes>(t0, m), L::native));
      const L a1(__builtin_convertvector(metal::channel_bytes<kLanes>(t1, m), L::native));
      StoreFloats(planes + static_cast<std::size_t>(m) * plane + i, a0 + (a1 - a0) * ax);
    }
  }
}

// Texel row `row` of scene `f` filtered across the span of `count` pixels
// from column `x`: this worker's copy when it has one, else made now.
const float* FilteredAcross(const FilteredRows& f, std::int64_t row, std::int64_t x, std::int64_t count) {
  thread_local AcrossRows made;
  AcrossRow* oldest = &made.rows[0];
  for (AcrossRow& r : made.rows) {
    if (r.serial == f.serial && r.row == row && r.x == x && r.count == count) {
      r.used = ++made.clock;
      return r.planes.data();
    }
    if (r.used < oldest->used) oldest = &r;
  }
  const std::size_t floats = 4 * PlaneFloats(count);
  if (oldest->planes.size() < floats) oldest->planes.resize(floats);
  FilterAcross(f, row, x, count, oldest->planes.data());
  oldest->serial = f.serial;
  oldest->row = row;
  oldest->x = x;
  oldest->count = count;
  oldest->used = ++made.clock;
  return oldest->planes.data();
}

SceneSpan SpanOf(const SceneRows& scene, const MTL::PlannedSpan& span) {
  if (!scene.filtered) return {scene.texels.at(span.x, span.y), nullptr, nullptr, 0, 0.0f};
  const FilteredRows& f = scene.filter;
  // Rows clamp to the edge: above the first, both read the first texel row.
  const double at = f.rowAt + static_cast<double>(span.y) * f.rowPer;
  const double top = std::floor(at);
  const auto row = [&](double r) {
    return static_cast<std::int64_t>(std::clamp<double>(r, 0.0, static_cast<double>(f.height - 1)));
  };
  return {nullptr, FilteredAcross(f, row(top), span.x, span.count), FilteredAcross(f, row(top + 1.0), span.x, span.count),
          PlaneFloats(span.count), static_cast<float>(at - top)};
}

// Eight pixels of a scene from pixel `i` of its span, as the fragment
// function's sampler gives them: channels in memory order. `count` of them
// lie in the span (no texel past them is read).
[[gnu::always_inline]] inline void SceneEight(const SceneRows& scene, const SceneSpan& s, std::size_t i, int count,
                                              L c[4]) {
  if (!scene.filtered) {
    Words texels;
    if (count == kLanes) {
      texels = LoadWords(s.row + i * 4);
    } else {
      alignas(32) std::uint8_t rest[kLanes * 4] = {};
      std::memcpy(rest, s.row + i * 4, static_cast<std::size_t>(count) * 4);
      texels = LoadWords(rest);
    }
    QRB_METAL_EACH(m, 4) c[m] = Channel(texels, m);
    return;
  }
  const L ay(s.down);
  QRB_METAL_EACH(m, 4) {
    const L top = LoadFloats(s.upper + static_cast<std::size_t>(m) * s.plane + i);
    const L bottom = LoadFloats(s.lower + static_cast<std::size_t>(m) * s.plane + i);
    c[m] = (top + (bottom - top) * ay) * L(1.0f / 255.0f);
  }
}

// Eight pixels: the scenes' colours, the overlay's texels, and where they
// are the coordinate d. The operations are the fragment function's.
[[gnu::always_inline]] inline Words ComposeEight(const CompositionRows& c, const L next[4], const L old[4],
                                                 const Words& over, const L& dx, const L& dy) {
  const float p = c.progress;
  L under[4];
  switch (c.transition) {
    case kTransitionDissolve:
      QRB_METAL_EACH(m, 4) under[m] = old[m] + (next[m] - old[m]) * L(p);
      break;
    case kTransitionFadeBlack: {
      const bool out = p < 0.5f;
      const float f = out ? 1.0f - 2.0f * p : 2.0f * (p - 0.5f);
      QRB_METAL_EACH(m, 3) under[m] = (out ? old : next)[m] * L(f);
      under[3] = L(1.0f);
      break;
    }
    case kTransitionCut:
      QRB_METAL_EACH(m, 4) under[m] = next[m];
      break;
    default: {
      // A transition that shows either scene's colour.
      const Mask shows = ShowsNext(c.transition, dx, dy, p);
      QRB_METAL_EACH(m, 4) under[m] = metal::select(old[m], next[m], shows);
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
  const bool outgoingShown = c.transition != kTransitionCut;
  const SceneSpan next = SpanOf(c.incoming, span);
  const SceneSpan old = outgoingShown ? SpanOf(c.outgoing, span) : next;
  const std::uint8_t* over = c.overlayShown ? c.overlay.at(span.x, span.y) : nullptr;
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
      const auto i = static_cast<std::size_t>(first + j);
      const int count = std::min(kLanes, n - j);
      L nextColour[4], oldColour[4];
      SceneEight(c.incoming, next, i, count, nextColour);
      if (outgoingShown) SceneEight(c.outgoing, old, i, count, oldColour);
      Words overTexels{};
      if (over && count == kLanes) {
        overTexels = LoadWords(over + i * 4);
      } else if (over) {
        alignas(32) std::uint8_t rest[kLanes * 4] = {};
        std::memcpy(rest, over + i * 4, static_cast<std::size_t>(count) * 4);
        overTexels = LoadWords(rest);
      }
      const Words words = ComposeEight(c, nextColour, outgoingShown ? oldColour : nextColour, overTexels, dx, dy);
      std::memcpy(packed + j, &words, static_cast<std::size_t>(count) * 4);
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

namespace {

// The filtered reading of a scene that fills the output upright (the
// sampler filters linearly and clamps to the edge); false when its points
// leave the picture or do not move along one axis each.
bool MapFiltered(const MTL::AffineDraw& draw, const metal::texture_memory& source, const metal::sampler& s,
                 bool topDown, MTL::PlanScratch& scratch, FilteredRows* rows) {
  if (!Bgra8(source) || s.mag_filter != metal::filter::linear || s.s_address != metal::address::clamp_to_edge ||
      s.t_address != metal::address::clamp_to_edge)
    return false;
  const double w = source.width, h = source.height;
  if (!(std::fabs(draw.perY[0] * w) * (draw.y1 - draw.y0) <= 1e-4 &&
        std::fabs(draw.perX[1] * h) * (draw.x1 - draw.x0) <= 1e-4))
    return false;
  // The coordinate at the first and last pixel centres lies in the picture.
  auto inside = [](double first, double last) {
    return first >= 0.0 && first <= 1.0 && last >= 0.0 && last <= 1.0;
  };
  const double x0 = draw.x0, x1 = draw.x1 - 1.0, y0 = draw.y0, y1 = draw.y1 - 1.0;
  if (!inside(draw.at[0] + x0 * draw.perX[0], draw.at[0] + x1 * draw.perX[0]) ||
      !inside(draw.at[1] + y0 * draw.perY[1], draw.at[1] + y1 * draw.perY[1]))
    return false;
  const std::int64_t columns = static_cast<std::int64_t>(draw.x1) - draw.x0 + kLanes;
  auto* left = scratch.take<std::int32_t>(static_cast<std::size_t>(columns));
  auto* right = scratch.take<std::int32_t>(static_cast<std::size_t>(columns));
  auto* across = scratch.take<float>(static_cast<std::size_t>(columns));
  const auto clampColumn = [&](double c) { return static_cast<std::int32_t>(std::clamp(c, 0.0, w - 1.0)) * 4; };
  for (std::int64_t k = 0; k < columns; ++k) {
    if (k >= static_cast<std::int64_t>(draw.x1) - draw.x0) {
      left[k] = right[k] = 0, across[k] = 0.0f;
      continue;
    }
    const double at = (draw.at[0] + static_cast<double>(draw.x0 + k) * draw.perX[0]) * w - 0.5;
    const double texel = std::floor(at);
    left[k] = clampColumn(texel);
    right[k] = clampColumn(texel + 1.0);
    across[k] = static_cast<float>(at - texel);
  }
  const double flip = topDown ? -1.0 : 1.0;
  static std::atomic<std::uint64_t> serials{0};
  *rows = FilteredRows{serials.fetch_add(1, std::memory_order_relaxed) + 1, source.bytes, source.bytes_per_row, static_cast<std::int64_t>(source.height), draw.x0,
                       ((topDown ? 1.0 : 0.0) + flip * draw.at[1]) * h - 0.5, flip * draw.perY[1] * h,
                       left, right, across};
  return true;
}

// A scene at its own place: one texel per pixel where it has the output's
// size, else filtered.
bool MapScene(const MTL::AffineDraw& draw, const metal::arguments& args, int texture, const SceneTransform& t,
              bool topDown, MTL::PlanScratch& scratch, SceneRows* scene) {
  if (!AtOwnPlace(t)) return false;
  scene->filtered = !MapTexelCentres(draw, args.textures[texture], topDown, &scene->texels);
  return !scene->filtered ||
         MapFiltered(draw, args.textures[texture], args.samplers[0], topDown, scratch, &scene->filter);
}

}  // namespace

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
  if (draw.attributes < 2) return false;
  CompositionRows rows{};
  if (!MapScene(draw, args, 0, u.incoming, u.incomingTopDown != 0, scratch, &rows.incoming)) return false;
  // A cut of a source at the output's size alone is the copy's.
  if (transition == kTransitionCut && u.overlayEnabled == 0 && !rows.incoming.filtered) return false;
  if (transition != kTransitionCut &&
      !MapScene(draw, args, 2, u.outgoing, u.outgoingTopDown != 0, scratch, &rows.outgoing))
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
  // two and at most four. Filtering is bound by its arithmetic: every
  // worker takes part.
  const std::uint64_t pixels = static_cast<std::uint64_t>(draw.x1 - draw.x0) * (draw.y1 - draw.y0);
  const bool filtering = rows.incoming.filtered || (transition != kTransitionCut && rows.outgoing.filtered);
  plan->threads = filtering ? 0 : static_cast<unsigned>(std::clamp<std::uint64_t>((pixels + (1u << 21) - 1) >> 21, 2, 4));
  return true;
}

}  // namespace ProgramCompositor
