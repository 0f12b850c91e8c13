// Planned draws: a fragment function may come with a planner, which the
// executor asks about each draw whose stage record is affine over the window
// (one 1/w for the three corners, as in every 2D quad) and whose fragments
// all pass the depth range. A planner that recognises the draw (its bindings,
// its uniforms, the way its coordinates cross the target) prepares what stays
// the same over the draw once, such as per-column sampling tables, and hands
// back a row function that shades covered runs of pixels straight into the
// target: the pixels the fragment function would give, within its rounding.
// Rows are still split across the shader workers; a draw that only moves
// memory can ask for fewer of them.
//
//   bool PlanCopy(const MTL::AffineDraw& draw, const metal::arguments& args, MTL::PlanScratch& scratch,
//                 MTL::DrawPlan* plan);
//   RegisterFragmentFunction<f<float>, f<metal::float_lanes>>("f", PlanCopy);
#pragma once
#include <Metal/ShaderMath.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace metal {
class arguments;
}

namespace MTL {

// The draw as its planner sees it. Attribute i is float i of the stage
// record, the position left out; at the centre of pixel (x, y) it has the
// value at[i] + x * perX[i] + y * perY[i].
struct AffineDraw {
  metal::texture_memory target;
  std::uint32_t x0, y0, x1, y1;  // the pixels fragments may land in (viewport, scissor, target)
  std::size_t attributes;
  const double* at;
  const double* perX;
  const double* perY;
};

// A covered run of one row: `count` pixels from column `x` of row `y`, whose
// first pixel's bytes are at `out`. Attribute i at its pixel k is
// base[i] + k * step[i] in float, the values the fragment function's span
// loop gives it.
struct PlannedSpan {
  std::int64_t x, count, y;
  std::uint8_t* out;
  const float* base = nullptr;
  const float* step = nullptr;
};

struct DrawPlan {
  void (*shade)(const void* state, const PlannedSpan& span) = nullptr;
  const void* state = nullptr;  // what the planner prepared, read by every worker
  unsigned threads = 0;         // at most this many threads shade the draw; 0 lets every worker in
};

// Memory for what a planner prepares, valid until the draw has been shaded.
// The executor keeps it from draw to draw, so planning allocates nothing once
// it has served the largest draw.
class PlanScratch {
 public:
  // `bytes` bytes aligned to 64.
  void* take(std::size_t bytes);
  template <typename T>
  T* take(std::size_t count) {
    return static_cast<T*>(take(count * sizeof(T)));
  }
  // Forgets what was taken: the next draw's planner starts from the beginning.
  void reset();

 private:
  std::vector<std::vector<unsigned char>> blocks_;
  std::size_t block_ = 0, used_ = 0;
};

// Whether a planned draw writes its target around the caches: a target of
// more than 4 MB (a 1080p BGRA frame has 8) is read next on another thread
// up to a frame later, when the caches hold other work, and streamed stores
// spare the memory bus reading each line before it is written.
inline bool StreamsTarget(const metal::texture_memory& target) {
  return static_cast<std::size_t>(target.bytes_per_row) * target.height > (std::size_t{4} << 20);
}

// Copies `bytes` to the target with stores that bypass the caches (plain
// ones up to the first 16-byte boundary and after the last). A row function
// that streams ends with StreamedStoresDone(), which orders them before
// whatever tells another thread the pass is done.
inline void StreamBytes(std::uint8_t* to, const std::uint8_t* from, std::size_t bytes) {
#if defined(__SSE2__)
  const std::size_t head = (16 - (reinterpret_cast<std::uintptr_t>(to) & 15)) & 15;
  if (head >= bytes) {
    std::memcpy(to, from, bytes);
    return;
  }
  std::memcpy(to, from, head);
  std::size_t i = head;
  for (; i + 16 <= bytes; i += 16)
    _mm_stream_si128(reinterpret_cast<__m128i*>(to + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
  std::memcpy(to + i, from + i, bytes - i);
#else
  std::memcpy(to, from, bytes);
#endif
}

inline void StreamedStoresDone() {
#if defined(__SSE2__)
  _mm_sfence();
#endif
}

// True when the planner will shade the draw (and filled `plan`); false hands
// it to the fragment function's own span loop.
using DrawPlanner = bool (*)(const AffineDraw& draw, const metal::arguments& args, PlanScratch& scratch,
                             DrawPlan* plan);

}  // namespace MTL
