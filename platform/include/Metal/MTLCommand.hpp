// One recorded command of a command buffer: a move-only callable run with
// the buffer's pass context on the GPU timeline. Small commands live inside
// it, larger ones in a pooled block, so recording allocates nothing in
// steady state (std::function would allocate for most of them).
#pragma once
#include <Metal/MTLObjectPool.hpp>

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace MTL::detail {

class PassContext;

class Command {
 public:
  Command() = default;
  template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, Command>>>
  Command(F&& f) {  // NOLINT: converts like std::function
    using T = std::decay_t<F>;
    if constexpr (sizeof(T) <= kInline && alignof(T) <= alignof(std::max_align_t) &&
                  std::is_nothrow_move_constructible_v<T>) {
      target_ = new (inline_) T(std::forward<F>(f));
      ops_ = &kInlineOps<T>;
    } else {
      void* block = PoolAllocate(sizeof(T));
      try {
        target_ = new (block) T(std::forward<F>(f));
      } catch (...) {
        PoolFree(block, sizeof(T));
        throw;
      }
      ops_ = &kPooledOps<T>;
    }
  }
  Command(Command&& other) noexcept { take(other); }
  Command& operator=(Command&& other) noexcept {
    if (this != &other) {
      reset();
      take(other);
    }
    return *this;
  }
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;
  ~Command() { reset(); }

  void operator()(PassContext& context) const { ops_->call(target_, context); }
  explicit operator bool() const { return ops_ != nullptr; }

 private:
  static constexpr std::size_t kInline = 48;
  struct Ops {
    void (*call)(void* target, PassContext& context);
    // Moves an inline target into `to` (null for pooled ones, whose pointer moves).
    void (*move)(void* from, void* to) noexcept;
    void (*destroy)(void* target) noexcept;
  };
  template <typename T>
  static void Call(void* t, PassContext& c) {
    (*static_cast<T*>(t))(c);
  }
  template <typename T>
  static void MoveInline(void* from, void* to) noexcept {
    new (to) T(std::move(*static_cast<T*>(from)));
    static_cast<T*>(from)->~T();
  }
  template <typename T>
  static void DestroyInline(void* t) noexcept {
    static_cast<T*>(t)->~T();
  }
  template <typename T>
  static void DestroyPooled(void* t) noexcept {
    static_cast<T*>(t)->~T();
    PoolFree(t, sizeof(T));
  }
  template <typename T>
  static constexpr Ops kInlineOps{&Call<T>, &MoveInline<T>, &DestroyInline<T>};
  template <typename T>
  static constexpr Ops kPooledOps{&Call<T>, nullptr, &DestroyPooled<T>};

  void take(Command& other) noexcept {
    ops_ = other.ops_;
    if (!ops_) return;
    if (ops_->move) {
      ops_->move(other.target_, inline_);
      target_ = inline_;
    } else {
      target_ = other.target_;
    }
    other.ops_ = nullptr;
    other.target_ = nullptr;
  }
  void reset() noexcept {
    if (ops_) ops_->destroy(target_);
    ops_ = nullptr;
    target_ = nullptr;
  }

  alignas(std::max_align_t) unsigned char inline_[kInline];
  void* target_ = nullptr;
  const Ops* ops_ = nullptr;
};

}  // namespace MTL::detail
