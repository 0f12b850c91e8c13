// Shader functions are C++ functions registered under their Metal function
// names. A library made from Metal source text finds the functions that the
// text declares in this registry; a declared function with no registered
// implementation fails the compile, as an unknown identifier would.
//
//   struct StreamOut { float4 position; float2 uv; };   // all float members
//   StreamOut stream_vertex(uint vid, const metal::arguments& args);
//   float4 stream_fragment(StreamOut in, const metal::arguments& args);
//   const MTL::ShaderRegistration kVertex = MTL::RegisterVertexFunction("stream_vertex", stream_vertex);
//   const MTL::ShaderRegistration kFragment = MTL::RegisterFragmentFunction<stream_fragment>("stream_fragment");
//
// A fragment function registered with its name as a template argument is
// inlined into its own span loop; passed as a pointer it is called per pixel.
// Written as a template over its float type and registered in both forms,
// RegisterFragmentFunction<f<float>, f<metal::float_lanes>>("f"), it shades
// eight pixels of a row per call (ShaderLanes.hpp).
//
// A fragment function may also be registered with a planner (DrawPlans.hpp),
// RegisterFragmentFunction<f<float>, f<metal::float_lanes>>("f", planner),
// which shades the affine draws it recognises in its own way.
//
// The stage record passed from vertex to fragment must be a standard-layout
// struct of float-based members with a `float4 position` (clip position out
// of the vertex function; in the fragment, the window position (x, y, z, 1/w)
// of the pixel centre). Every other member is interpolated perspective-correct.
#pragma once
#include <Metal/DrawPlans.hpp>
#include <Metal/FragmentSpans.hpp>
#include <Metal/MTLTypes.hpp>
#include <Metal/ShaderMath.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <typeinfo>

namespace metal {

// What is bound to one stage: textures, samplers and buffers by index. A
// shader that reaches for an index with nothing (or too little) bound gets
// zeros and its command buffer ends in an error.
class arguments {
 public:
  static constexpr int kMaxBuffers = 31;
  static constexpr int kMaxTextures = 16;
  static constexpr int kMaxSamplers = 16;

  struct buffer_binding {
    std::uint8_t* bytes = nullptr;
    std::size_t length = 0;
  };

  template <typename T = float, access A = access::sample>
  texture2d<T, A> texture(int index) const {
    if (index < 0 || index >= kMaxTextures || !textures[index].bytes) {
      fault("texture", index);
      return texture2d<T, A>();
    }
    return texture2d<T, A>(textures[index]);
  }
  sampler sampler_at(int index) const {
    if (index < 0 || index >= kMaxSamplers || !sampler_bound[index]) {
      fault("sampler", index);
      return sampler();
    }
    return samplers[index];
  }
  // `constant T& x [[buffer(i)]]`
  template <typename T>
  const T& constant(int index) const {
    return *device_pointer<T>(index);
  }
  // `device T* x [[buffer(i)]]`: count elements of T, bounded by the binding.
  template <typename T>
  T* device_pointer(int index, std::size_t count = 1) const {
    static_assert(std::is_trivially_copyable_v<T>);
    if (index < 0 || index >= kMaxBuffers || !buffers[index].bytes || buffers[index].length < sizeof(T) * count) {
      fault("buffer", index);
      return reinterpret_cast<T*>(scratch(sizeof(T) * count));
    }
    return reinterpret_cast<T*>(buffers[index].bytes);
  }
  std::size_t buffer_length(int index) const {
    return index >= 0 && index < kMaxBuffers ? buffers[index].length : 0;
  }

  texture_memory textures[kMaxTextures];
  sampler samplers[kMaxSamplers];
  bool sampler_bound[kMaxSamplers] = {};
  buffer_binding buffers[kMaxBuffers];
  // Set by the executor; records the first missing binding of a pass.
  void (*on_fault)(void* context, const char* kind, int index) = nullptr;
  void* fault_context = nullptr;

 private:
  void fault(const char* kind, int index) const {
    if (on_fault) on_fault(fault_context, kind, index);
  }
  static std::uint8_t* scratch(std::size_t bytes);
};

// Thread identifiers of a compute kernel invocation.
struct thread_position {
  uint3 thread_position_in_grid;
  uint3 threadgroup_position_in_grid;
  uint3 thread_position_in_threadgroup;
  uint3 threads_per_threadgroup;
  uint3 threads_per_grid;
};

}  // namespace metal

namespace MTL {

// One registered function. The executor calls it through the erased entry
// points; stage records travel as arrays of floats.
struct ShaderFunctionEntry {
  std::string name;
  FunctionType type = FunctionTypeVertex;
  std::size_t stageFloats = 0;
  std::size_t positionFloat = 0;  // index of position.x within the stage record
  std::string stageType;
  void* function = nullptr;
  void (*vertex)(void* fn, metal::uint vertexId, const metal::arguments& args, float* out) = nullptr;
  metal::float4 (*fragment)(void* fn, const float* in, const metal::arguments& args) = nullptr;
  // Shades one row span of covered pixels and stores their colours.
  void (*span)(void* fn, const detail::FragmentSpan& span, const metal::arguments& args) = nullptr;
  // Asked first about each affine draw of a fragment function; may be null.
  DrawPlanner planner = nullptr;
  void (*kernel)(void* fn, const metal::thread_position& tid, const metal::arguments& args) = nullptr;
  // Runs the kernel for every thread of grid rows [begin, end) (a row is one
  // y, z line of the grid) of a grid of `total` threads in groups of `group`.
  void (*rows)(void* fn, const metal::uint3& group, const metal::uint3& total, std::uint32_t begin, std::uint32_t end,
               const metal::arguments& args) = nullptr;
};

// Keeps a function registered while it lives (a plug-in's static).
class ShaderRegistration {
 public:
  ShaderRegistration() = default;
  explicit ShaderRegistration(const ShaderFunctionEntry& entry);
  ShaderRegistration(ShaderRegistration&& other) noexcept : id_(other.id_) { other.id_ = 0; }
  ShaderRegistration& operator=(ShaderRegistration&& other) noexcept;
  ShaderRegistration(const ShaderRegistration&) = delete;
  ShaderRegistration& operator=(const ShaderRegistration&) = delete;
  ~ShaderRegistration();

 private:
  unsigned long id_ = 0;
};

namespace detail {
template <typename V>
constexpr void CheckStageRecord() {
  static_assert(std::is_standard_layout_v<V> && std::is_trivially_copyable_v<V>,
                "a stage record is a plain struct");
  static_assert(sizeof(V) % sizeof(float) == 0, "a stage record holds float-based members");
}
}  // namespace detail

template <typename V>
ShaderRegistration RegisterVertexFunction(const char* name, V (*fn)(metal::uint, const metal::arguments&)) {
  detail::CheckStageRecord<V>();
  ShaderFunctionEntry e;
  e.name = name;
  e.type = FunctionTypeVertex;
  e.stageFloats = sizeof(V) / sizeof(float);
  e.positionFloat = offsetof(V, position) / sizeof(float);
  e.stageType = typeid(V).name();
  e.function = reinterpret_cast<void*>(fn);
  e.vertex = [](void* f, metal::uint vid, const metal::arguments& args, float* out) {
    V v = reinterpret_cast<V (*)(metal::uint, const metal::arguments&)>(f)(vid, args);
    std::memcpy(out, &v, sizeof(V));
  };
  return ShaderRegistration(e);
}

namespace detail {
template <typename F>
struct FragmentStage;
// The stage record comes by value or by const reference.
template <typename P>
struct FragmentStage<metal::float4 (*)(P, const metal::arguments&)> {
  using type = std::remove_cvref_t<P>;
};

template <typename P>
ShaderFunctionEntry FragmentEntry(const char* name, metal::float4 (*fn)(P, const metal::arguments&)) {
  using V = std::remove_cvref_t<P>;
  CheckStageRecord<V>();
  ShaderFunctionEntry e;
  e.name = name;
  e.type = FunctionTypeFragment;
  e.stageFloats = sizeof(V) / sizeof(float);
  e.positionFloat = offsetof(V, position) / sizeof(float);
  e.stageType = typeid(V).name();
  e.function = reinterpret_cast<void*>(fn);
  e.fragment = [](void* f, const float* in, const metal::arguments& args) {
    V v;
    std::memcpy(static_cast<void*>(&v), in, sizeof(V));
    return reinterpret_cast<metal::float4 (*)(P, const metal::arguments&)>(f)(v, args);
  };
  return e;
}
}  // namespace detail

template <typename V>
ShaderRegistration RegisterFragmentFunction(const char* name, metal::float4 (*fn)(V, const metal::arguments&)) {
  ShaderFunctionEntry e = detail::FragmentEntry(name, fn);
  e.span = [](void* f, const detail::FragmentSpan& span, const metal::arguments& args) {
    auto shade = reinterpret_cast<metal::float4 (*)(V, const metal::arguments&)>(f);
    detail::ShadeSpanWith<V, offsetof(V, position) / sizeof(float)>(span, args, shade);
  };
  return ShaderRegistration(e);
}

namespace detail {
// The span loop of one fragment function with everything it calls inlined.
template <auto Fn, typename V>
[[gnu::flatten]] QRB_METAL_SPAN_TARGETS void ShadeSpanInlined(void*, const FragmentSpan& span, const metal::arguments& args) {
  auto shade = [](const V& in, const metal::arguments& a) { return Fn(in, a); };
  ShadeSpanWith<V, offsetof(V, position) / sizeof(float)>(span, args, shade);
}
}  // namespace detail

template <auto Fn>
ShaderRegistration RegisterFragmentFunction(const char* name, DrawPlanner planner = nullptr) {
  using V = typename detail::FragmentStage<decltype(Fn)>::type;
  ShaderFunctionEntry e = detail::FragmentEntry(name, Fn);
  e.span = &detail::ShadeSpanInlined<Fn, V>;
  e.planner = planner;
  return ShaderRegistration(e);
}

namespace detail {
template <typename F>
struct WideFragmentStage;
template <typename P, int W>
struct WideFragmentStage<metal::vec<metal::lanes<W>, 4> (*)(P, const metal::arguments&)> {
  using type = std::remove_cvref_t<P>;
  static constexpr int lanes = W;
};

template <auto Fn, auto WideFn, typename V, typename VW, int W>
[[gnu::flatten]] QRB_METAL_SPAN_TARGETS void ShadeSpanInlinedWide(void*, const FragmentSpan& span,
                                                                  const metal::arguments& args) {
  auto shade = [](const V& in, const metal::arguments& a) { return Fn(in, a); };
  auto shadeWide = [](const VW& in, const metal::arguments& a) { return WideFn(in, a); };
  ShadeSpanWithWide<V, VW, W, offsetof(V, position) / sizeof(float)>(span, args, shade, shadeWide);
}
}  // namespace detail

// A fragment function written as a template over its float type, given in
// its scalar and its wide form: RegisterFragmentFunction<f<float>,
// f<metal::float_lanes>>("f"). The span loop shades full groups of pixels
// with the wide form and everything else with the scalar one. Such a
// function takes its stage record by const reference (`const Out<F>& in`):
// a wide record is too large to pass by value.
template <auto Fn, auto WideFn>
ShaderRegistration RegisterFragmentFunction(const char* name, DrawPlanner planner = nullptr) {
  using V = typename detail::FragmentStage<decltype(Fn)>::type;
  using Wide = detail::WideFragmentStage<decltype(WideFn)>;
  using VW = typename Wide::type;
  static_assert(offsetof(VW, position) == offsetof(V, position) * Wide::lanes,
                "the wide stage record holds the scalar one's members in the same order");
  ShaderFunctionEntry e = detail::FragmentEntry(name, Fn);
  e.span = &detail::ShadeSpanInlinedWide<Fn, WideFn, V, VW, Wide::lanes>;
  e.planner = planner;
  return ShaderRegistration(e);
}

namespace detail {
// Calls `call(tid, args)` for every thread of grid rows [begin, end), x
// fastest. The thread's group and its place in the group are counted along
// the row rather than divided out per thread.
template <typename Call>
inline void RunKernelRows(const metal::uint3& group, const metal::uint3& total, std::uint32_t begin, std::uint32_t end,
                          const metal::arguments& args, Call call) {
  metal::thread_position t;
  t.threads_per_threadgroup = group;
  t.threads_per_grid = total;
  for (std::uint32_t row = begin; row < end; ++row) {
    const metal::uint y = row % total.y, z = row / total.y;
    const metal::uint groupY = y / group.y, groupZ = z / group.z;
    const metal::uint inGroupY = y % group.y, inGroupZ = z % group.z;
    metal::uint groupX = 0, inGroupX = 0;
    for (metal::uint x = 0; x < total.x; ++x) {
      t.thread_position_in_grid = metal::uint3(x, y, z);
      t.threadgroup_position_in_grid = metal::uint3(groupX, groupY, groupZ);
      t.thread_position_in_threadgroup = metal::uint3(inGroupX, inGroupY, inGroupZ);
      call(t, args);
      if (++inGroupX == group.x) {
        inGroupX = 0;
        ++groupX;
      }
    }
  }
}

template <auto Fn>
void RunKernelRowsInlined(void*, const metal::uint3& group, const metal::uint3& total, std::uint32_t begin,
                          std::uint32_t end, const metal::arguments& args) {
  RunKernelRows(group, total, begin, end, args,
                [](const metal::thread_position& t, const metal::arguments& a) { Fn(t, a); });
}
}  // namespace detail

// A kernel passed as a pointer is called through it once per thread; one
// registered with its name as a template argument,
// RegisterKernelFunction<k>("k"), is inlined into its own row loop.
ShaderRegistration RegisterKernelFunction(const char* name,
                                          void (*fn)(const metal::thread_position&, const metal::arguments&));

namespace detail {
using KernelFunction = void (*)(const metal::thread_position&, const metal::arguments&);
// Registers `fn`, its rows run by `rows`.
ShaderRegistration KernelRegistration(const char* name, KernelFunction fn, decltype(ShaderFunctionEntry::rows) rows);
}  // namespace detail

template <auto Fn>
ShaderRegistration RegisterKernelFunction(const char* name) {
  return detail::KernelRegistration(name, Fn, &detail::RunKernelRowsInlined<Fn>);
}

}  // namespace MTL
