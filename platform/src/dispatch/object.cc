#include <dispatch/base.h>

void dispatch_retain(dispatch_object_t object) {
  if (!object || object->qrb_is_immortal()) return;
  object->qrb_references_.fetch_add(1, std::memory_order_relaxed);
}

void dispatch_release(dispatch_object_t object) {
  if (!object || object->qrb_is_immortal()) return;
  if (object->qrb_references_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete object;
}
