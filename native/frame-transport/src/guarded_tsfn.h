// A Node-API thread-safe function that other threads may still call or
// release after the environment has finalized it (at teardown the
// environment's own cleanup finalizes it before this plug-in's hook stops
// the threads): such calls then fail instead of touching freed memory.
#pragma once
#include <napi.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace FrameTransport {

// Whether JavaScript can still run in env. A worker that is being terminated
// refuses every call that could run it, and node-addon-api ends the process
// when it then tries to wrap the missing exception in an error object, so a
// callback checks this before it builds anything for the host.
bool CanRunJavaScript(napi_env env);

class GuardedTsfn {
 public:
  // `callJs(env, callback, context, data)` runs on the host's thread with
  // this object as context. When the function is torn down with `data` still
  // queued, env is null and the context may be gone: free `data` only.
  using CallJs = napi_threadsafe_function_call_js;

  // Throws a JavaScript error when the function cannot be made.
  static std::shared_ptr<GuardedTsfn> Create(Napi::Env env, Napi::Function callback, const char* resourceName,
                                             size_t maxQueueSize, CallJs callJs, std::shared_ptr<void> payload);

  // Queues without blocking; false when full, closing or gone.
  bool Call(void* data);
  // This thread's use ends; later calls do nothing.
  void Release();

  // What the creator attached (the host's state flag, a promise, ...).
  void* payload() const { return payload_.get(); }

 private:
  static void Finalize(napi_env env, void* holder, void* hint);

  std::mutex mutex_;
  napi_threadsafe_function function_ = nullptr;  // null once released or finalized
  std::shared_ptr<void> payload_;
};

}  // namespace FrameTransport
