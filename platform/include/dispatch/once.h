// One-time initialisation: the first caller runs the block, concurrent callers
// wait until it has finished, later callers return at once.
#pragma once
#include <dispatch/base.h>

#include <atomic>
#include <type_traits>

using dispatch_once_t = intptr_t;

void qrb_dispatch_once_slow(dispatch_once_t* predicate, void* context, dispatch_function_t function);

inline void dispatch_once_f(dispatch_once_t* predicate, void* context, dispatch_function_t function) {
  if (std::atomic_ref<dispatch_once_t>(*predicate).load(std::memory_order_acquire) == ~dispatch_once_t{0}) return;
  qrb_dispatch_once_slow(predicate, context, function);
}

template <typename Block>
inline void dispatch_once(dispatch_once_t* predicate, Block&& block) {
  using Callable = std::remove_reference_t<Block>;
  dispatch_once_f(predicate, const_cast<void*>(static_cast<const void*>(&block)),
                  [](void* callable) { (*static_cast<Callable*>(callable))(); });
}
