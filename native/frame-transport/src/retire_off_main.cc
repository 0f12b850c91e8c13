// Closing work that may block (joins, waits for returned frames) runs on a
// detached thread; its answer settles a Promise on the host's thread.
#include <thread>

#include "binding.h"
#include "guarded_tsfn.h"

namespace FrameTransport {
namespace {

struct RetirementTask {
  napi_deferred deferred = nullptr;
};

void Settle(napi_env env, napi_value, void* context, void* data) {
  std::unique_ptr<std::string> result(static_cast<std::string*>(data));
  if (!env || !CanRunJavaScript(env)) return;  // the environment is going away: the promise stays unsettled
  auto* task = static_cast<RetirementTask*>(static_cast<GuardedTsfn*>(context)->payload());
  Napi::Env host(env);
  try {
    if (result->empty()) {
      napi_resolve_deferred(env, task->deferred, host.Undefined());
      return;
    }
    Napi::Error error = Napi::Error::New(host, *result);
    error.Set("code", Napi::String::New(host, *result));
    napi_reject_deferred(env, task->deferred, error.Value());
  } catch (const Napi::Error&) {
    // The environment is going away: the promise stays unsettled.
  }
}

}  // namespace

Napi::Promise RetireOffMain(Napi::Env env, std::function<std::string()> task) {
  auto retirement = std::make_shared<RetirementTask>();
  napi_value promise = nullptr;
  NAPI_THROW_IF_FAILED(env, napi_create_promise(env, &retirement->deferred, &promise), Napi::Promise());
  Napi::Function nothing = Napi::Function::New(env, [](const Napi::CallbackInfo&) {});
  auto tsfn = GuardedTsfn::Create(env, nothing, "QRB native retirement", 1, Settle, retirement);
  std::thread([tsfn, task = std::move(task)] {
    auto* result = new std::string(task());
    if (!tsfn->Call(result)) delete result;  // the environment is going away
    tsfn->Release();
  }).detach();
  return Napi::Promise(env, promise);
}

Napi::Promise ResolvedPromise(Napi::Env env) {
  auto deferred = Napi::Promise::Deferred::New(env);
  deferred.Resolve(env.Undefined());
  return deferred.Promise();
}

}  // namespace FrameTransport
