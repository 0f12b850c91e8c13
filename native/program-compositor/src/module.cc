// Module registration: the module's own compositor instance, its methods
// copied onto the exports, and createInstance for further instances.
#include <qrb/node_host.h>

#include "program_compositor.h"

namespace {

using ProgramCompositor::ProgramCompositor;
using Method = Napi::Value (ProgramCompositor::*)(const Napi::CallbackInfo&);

struct MethodEntry {
  const char* name;
  Method method;
};

constexpr MethodEntry kMethods[] = {
    {"stopAsync", &ProgramCompositor::StopAsync},
    {"reserve", &ProgramCompositor::Reserve},
    {"releaseReservation", &ProgramCompositor::ReleaseReservation},
    {"getCommittedHandle", &ProgramCompositor::GetCommittedHandle},
    {"accept", &ProgramCompositor::Accept},
    {"acceptTransition", &ProgramCompositor::AcceptTransition},
    {"begin", &ProgramCompositor::Begin},
    {"frameToken", &ProgramCompositor::FrameToken},
    {"start", &ProgramCompositor::Start},
    {"stop", &ProgramCompositor::Stop},
    {"getHandle", &ProgramCompositor::GetHandle},
    {"getFrame", &ProgramCompositor::GetFrame},
    {"diagnostics", &ProgramCompositor::Diagnostics},
};

struct MethodData {
  std::shared_ptr<ProgramCompositor> compositor;
  Method method;
};

Napi::Value CallMethod(const Napi::CallbackInfo& info) {
  auto* data = static_cast<MethodData*>(info.Data());
  return ((*data->compositor).*(data->method))(info);
}

void CleanupHook(void* arg) {
  auto* weak = static_cast<std::weak_ptr<ProgramCompositor>*>(arg);
  if (auto compositor = weak->lock()) compositor->EnvironmentCleanup();
  delete weak;
}

Napi::Object CreateInstanceObject(Napi::Env env) {
  auto compositor = std::make_shared<ProgramCompositor>();
  Napi::Object instance = Napi::Object::New(env);
  for (const MethodEntry& entry : kMethods) {
    try {
      auto* data = new MethodData{compositor, entry.method};
      Napi::Function fn = Napi::Function::New(env, CallMethod, entry.name, data);
      fn.AddFinalizer([](Napi::Env, MethodData* d) { delete d; }, data);
      instance.Set(entry.name, fn);
    } catch (const Napi::Error& e) {
      e.ThrowAsJavaScriptException();
    }
  }
  napi_add_env_cleanup_hook(env, CleanupHook, new std::weak_ptr<ProgramCompositor>(compositor));
  return instance;
}

Napi::Value CreateInstance(const Napi::CallbackInfo& info) { return CreateInstanceObject(info.Env()); }

Napi::Object Init(Napi::Env env, Napi::Object exports) {
  qrb::node_host::Register(env);
  Napi::Object own = CreateInstanceObject(env);
  for (const MethodEntry& entry : kMethods) {
    try {
      exports.Set(entry.name, own.Get(entry.name));
    } catch (const Napi::Error& e) {
      e.ThrowAsJavaScriptException();
    }
  }
  try {
    exports.Set("createInstance", Napi::Function::New(env, CreateInstance, "createInstance"));
  } catch (const Napi::Error& e) {
    e.ThrowAsJavaScriptException();
  }
  return exports;
}

}  // namespace

NODE_API_MODULE(NODE_GYP_MODULE_NAME, Init)
