// The plug-in's Node-API side: what its binding files share. The binding
// converts the host's arguments, calls the core and answers in the one form
// the plug-in uses: result objects {ok, code, message}, Errors whose message
// is the error code for reservations, TypeErrors for bad arguments.
#pragma once
#include <napi.h>

#include <memory>

#include "program_compositor.h"

namespace ProgramCompositor {

struct ProgramStopJob;

// One host compositor: the core and the latest asynchronous stop.
struct CompositorInstance {
  std::shared_ptr<ProgramCompositor> compositor = std::make_shared<ProgramCompositor>();
  std::shared_ptr<ProgramStopJob> stopJob;

  // The environment is going away: forget the stop job's promise, then stop.
  void EnvironmentCleanup();
};
using InstanceRef = std::shared_ptr<CompositorInstance>;

Napi::Object MakeResult(Napi::Env env, bool ok, int32_t code, const char* message);

// Host values carrying tokens and generations, read as Number() reads
// them: truncated toward zero; negative and NaN give 0, beyond the range the
// largest value.
uint64_t HostValueToU64(Napi::Value value);

// start's positional arguments and options, read the way the host passes
// them, for a base (never null) and overlay already taken out of their handles.
// A read the host runtime fails falls back; the first such error is stored
// in `*firstError` (left empty when every read succeeded).
StartRequest ReadStartRequest(const Napi::CallbackInfo& info, ProviderRef base, ProviderRef overlay,
                              Napi::Value* firstError);
// start's fps (position 4), read last and only when the call does not wait
// for its source; same fallback rule.
int32_t ReadStartFps(const Napi::CallbackInfo& info, Napi::Value* firstError);

// stopAsync: the pending stop's promise, or a new stop on the host's work pool.
Napi::Value StopAsync(const InstanceRef& instance, Napi::Env env);

}  // namespace ProgramCompositor
