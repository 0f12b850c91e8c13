// Shared pieces of the Metal executor.
#pragma once
#include <Metal/MTLObjectPool.hpp>
#include <Metal/Metal.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace MTL::detail {

// A strong reference to a layer object.
template <typename T>
class Retained {
 public:
  Retained() = default;
  explicit Retained(const T* p) : p_(const_cast<T*>(p)) {
    if (p_) p_->retain();
  }
  Retained(const Retained& o) : Retained(o.p_) {}
  Retained(Retained&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  Retained& operator=(Retained o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~Retained() {
    if (p_) p_->release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// Stores a strong reference in slot, releasing what it held.
template <typename T>
void Assign(T*& slot, T* value) {
  if (value) value->retain();
  if (slot) slot->release();
  slot = value;
}

// The state of one command buffer while the timeline runs it.
class PassContext {
 public:
  // Runs fn(begin, end) over [0, rows) in row ranges on the device's shader
  // workers, at most `threads` of them unless 0; fn is called by reference,
  // so nothing is allocated per pass.
  template <typename Fn>
  void parallelRows(std::uint32_t rows, const Fn& fn, unsigned threads = 0) {
    runRows(rows, [](const void* f, std::uint32_t begin, std::uint32_t end) { (*static_cast<const Fn*>(f))(begin, end); },
            &fn, threads);
  }
  // The first failure of the buffer; later ones are dropped.
  void fail(NS::Integer code, const std::string& description);
  bool failed() const { return failed_.load(std::memory_order_acquire); }
  NS::Integer code() const { return code_; }
  const std::string& description() const { return description_; }

  // Hooks an argument table so that a missing binding fails the buffer,
  // naming the function that reached for it.
  void watch(metal::arguments& args, const std::string* functionName);

 private:
  struct Watch {
    PassContext* context = nullptr;
    const std::string* function = nullptr;
  };
  void runRows(std::uint32_t rows, void (*fn)(const void*, std::uint32_t, std::uint32_t), const void* context,
               unsigned threads);
  static void OnFault(void* watch, const char* kind, int index);
  std::atomic<bool> failed_{false};
  std::mutex mutex_;
  NS::Integer code_ = 0;
  std::string description_;
  // The usual passes' watches live here; more go to the heap.
  Watch watches_[8];
  std::size_t watchCount_ = 0;
  std::vector<std::unique_ptr<Watch>> moreWatches_;
};

// Bytes set with setBytes, shared by the draws that recorded them.
using BoundBytes = std::vector<std::uint8_t, PoolAllocator<std::uint8_t>>;

// Resources bound to one shader stage.
struct StageBindings {
  QRB_MTL_POOLED_ALLOCATION
  Retained<Texture> textures[metal::arguments::kMaxTextures];
  metal::sampler samplers[metal::arguments::kMaxSamplers];
  bool samplerBound[metal::arguments::kMaxSamplers] = {};
  Retained<Buffer> buffers[metal::arguments::kMaxBuffers];
  NS::UInteger offsets[metal::arguments::kMaxBuffers] = {};
  std::shared_ptr<BoundBytes> bytes[metal::arguments::kMaxBuffers];

  void setBuffer(const Buffer* buffer, NS::UInteger offset, NS::UInteger index);
  void setBytes(const void* data, NS::UInteger length, NS::UInteger index);
  void setTexture(const Texture* texture, NS::UInteger index);
  void setSampler(const SamplerState* sampler, NS::UInteger index);
  // The table a shader reads, pointing into these bindings.
  metal::arguments table() const;
};

metal::texture_memory MemoryOf(const Texture* texture);

// A unorm8 channel from a float: clamped to 0..1, rounded to nearest; NaN is 0.
inline std::uint8_t ToUnorm8(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  return static_cast<std::uint8_t>(v * 255.0f + 0.5f);
}


// A first-in first-out queue that keeps its storage: once it has held as
// many items as a steady stream needs, pushing allocates nothing (a deque
// allocates a block now and then).
template <typename T>
class ReusedQueue {
 public:
  bool empty() const { return head_ == items_.size(); }
  void push(T item) {
    if (head_ > 0 && head_ == items_.size()) items_.clear(), head_ = 0;
    if (head_ >= 64 && head_ * 2 >= items_.size()) {  // move the live items down
      items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(head_));
      head_ = 0;
    }
    items_.push_back(std::move(item));
  }
  T pop() { return std::move(items_[head_++]); }

 private:
  std::vector<T> items_;
  std::size_t head_ = 0;
};

// The error domains of the layer's NS::Error values.
NS::Error* MakeError(const char* domain, NS::Integer code, const std::string& description);

// Time on the host clock in seconds (mach absolute time through its timebase).
double HostSeconds();

// Submits a committed buffer to the device's timeline.
void SubmitToTimeline(CommandBuffer* buffer);

}  // namespace MTL::detail
