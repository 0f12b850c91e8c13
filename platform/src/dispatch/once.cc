#include <dispatch/once.h>

void qrb_dispatch_once_slow(dispatch_once_t* predicate, void* context, dispatch_function_t function) {
  constexpr dispatch_once_t kRunning = 1;
  constexpr dispatch_once_t kDone = ~dispatch_once_t{0};
  std::atomic_ref<dispatch_once_t> state(*predicate);
  dispatch_once_t seen = 0;
  if (state.compare_exchange_strong(seen, kRunning, std::memory_order_acq_rel)) {
    function(context);
    state.store(kDone, std::memory_order_release);
    state.notify_all();
    return;
  }
  while (seen != kDone) {
    state.wait(seen, std::memory_order_acquire);
    seen = state.load(std::memory_order_acquire);
  }
}
