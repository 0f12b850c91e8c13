#include "guarded_tsfn.h"

namespace FrameTransport {

bool CanRunJavaScript(napi_env env) {
  // Setting a property is one of the calls refused once the environment can
  // no longer run JavaScript.
  napi_value probe = nullptr;
  napi_value undefined = nullptr;
  return napi_create_object(env, &probe) == napi_ok && napi_get_undefined(env, &undefined) == napi_ok &&
         napi_set_named_property(env, probe, "alive", undefined) == napi_ok;
}

std::shared_ptr<GuardedTsfn> GuardedTsfn::Create(Napi::Env env, Napi::Function callback, const char* resourceName,
                                                 size_t maxQueueSize, CallJs callJs, std::shared_ptr<void> payload) {
  auto tsfn = std::make_shared<GuardedTsfn>();
  tsfn->payload_ = std::move(payload);
  // The finalizer owns one reference, so the object outlives every dispatch.
  auto* holder = new std::shared_ptr<GuardedTsfn>(tsfn);
  napi_value name = Napi::String::New(env, resourceName);
  napi_status status = napi_create_threadsafe_function(env, callback, nullptr, name, maxQueueSize, 1, holder, Finalize,
                                                       tsfn.get(), callJs, &tsfn->function_);
  if (status != napi_ok) {
    delete holder;
    NAPI_THROW(Napi::Error::New(env, "the thread-safe function could not be made"), nullptr);
  }
  return tsfn;
}

bool GuardedTsfn::Call(void* data) {
  std::lock_guard lock(mutex_);
  return function_ && napi_call_threadsafe_function(function_, data, napi_tsfn_nonblocking) == napi_ok;
}

void GuardedTsfn::Release() {
  std::lock_guard lock(mutex_);
  if (!function_) return;
  napi_release_threadsafe_function(function_, napi_tsfn_release);
  function_ = nullptr;
}

void GuardedTsfn::Finalize(napi_env, void* holder, void*) {
  auto* reference = static_cast<std::shared_ptr<GuardedTsfn>*>(holder);
  {
    std::lock_guard lock((*reference)->mutex_);
    (*reference)->function_ = nullptr;
  }
  delete reference;
}

}  // namespace FrameTransport
