#include "frame_provider/provider_externals.h"

namespace {

using LeaseReference = std::shared_ptr<OstrelTransportReadLease>;

bool IsExternal(Napi::Value value) { return !value.IsEmpty() && value.Type() == napi_external; }

// False (with a TypeError thrown) when `value` carries another kind's tag
// or none.
bool CheckTag(Napi::Value value, const napi_type_tag& tag, const char* kind) {
  bool tagged = false;
  if (napi_check_object_type_tag(value.Env(), value, &tag, &tagged) == napi_ok && tagged) return true;
  Napi::TypeError error = Napi::TypeError::New(value.Env(), std::string("the external is not a ") + kind);
#ifdef NAPI_CPP_EXCEPTIONS
  throw error;
#else
  error.ThrowAsJavaScriptException();
  return false;
#endif
}

}  // namespace

Napi::Value MakeFrameProviderHandleValue(Napi::Env env, std::shared_ptr<OstrelFrameProviderState> state) {
  auto* handle = new OstrelFrameProviderHandle{std::move(state)};
  Napi::External<OstrelFrameProviderHandle> value;
  try {
    value = Napi::External<OstrelFrameProviderHandle>::New(
        env, handle, [](Napi::Env, OstrelFrameProviderHandle* h) { delete h; });
  } catch (...) {
    delete handle;
    throw;
  }
  value.TypeTag(&kOstrelFrameProviderHandleTag);
  return value;
}

FrameProviderHandleRead ReadFrameProviderHandle(Napi::Value value, std::shared_ptr<OstrelFrameProviderState>* out) {
  out->reset();
  if (!IsExternal(value)) return FrameProviderHandleRead::kNotExternal;
  if (!CheckTag(value, kOstrelFrameProviderHandleTag, "frame provider handle")) return FrameProviderHandleRead::kForeign;
  auto* handle = value.As<Napi::External<OstrelFrameProviderHandle>>().Data();
  if (!handle || !handle->state) return FrameProviderHandleRead::kMissing;
  *out = handle->state;
  return FrameProviderHandleRead::kProvider;
}

Napi::Value MakeTransportReadLeaseValue(Napi::Env env, std::shared_ptr<OstrelTransportReadLease> lease) {
  auto* reference = new LeaseReference(std::move(lease));
  Napi::External<LeaseReference> value;
  try {
    value = Napi::External<LeaseReference>::New(env, reference, [](Napi::Env, LeaseReference* r) { delete r; });
  } catch (...) {
    delete reference;
    throw;
  }
  value.TypeTag(&kOstrelTransportReadLeaseTag);
  return value;
}

std::shared_ptr<OstrelTransportReadLease> ReadTransportReadLease(Napi::Value value) {
  if (!IsExternal(value)) return nullptr;
  if (!CheckTag(value, kOstrelTransportReadLeaseTag, "read lease")) return nullptr;
  auto* reference = value.As<Napi::External<LeaseReference>>().Data();
  return reference ? *reference : nullptr;
}

Napi::Function MakeLeaseReleaseFunction(Napi::Env env, std::shared_ptr<OstrelTransportReadLease> lease) {
  return Napi::Function::New(env, [lease = std::move(lease)](const Napi::CallbackInfo& info) -> Napi::Value {
    lease->release();
    return info.Env().Undefined();
  }, "release");
}
