#include <qrb/node_host.h>

#include "probe.h"

#define PROBE_STRING(name) #name
#define PROBE_NAME(name) PROBE_STRING(name)

namespace {

Napi::Object Init(Napi::Env env, Napi::Object exports) {
  qrb::node_host::Register(env);
  exports.Set("name", PROBE_NAME(NODE_GYP_MODULE_NAME));
  probe::AddSources(env, exports);
  probe::AddReaders(env, exports);
  probe::AddLeases(env, exports);
  probe::AddTrace(env, exports);
  return exports;
}

}  // namespace

NODE_API_MODULE(NODE_GYP_MODULE_NAME, Init)
