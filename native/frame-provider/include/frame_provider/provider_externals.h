// How providers and read leases cross the JavaScript host: as Node-API
// externals carrying a type tag that every plug-in attaches and checks the
// same way, so that an external of another kind is refused, never cast.
#pragma once
#include <napi.h>

#include <memory>

#include "frame_provider/frame_provider_state.h"
#include "frame_provider/transport_read_lease.h"

// What a provider becomes when it crosses the host (one per host value).
struct OstrelFrameProviderHandle {
  std::shared_ptr<OstrelFrameProviderState> state;
};

inline constexpr napi_type_tag kOstrelFrameProviderHandleTag = {0x4f737472656c4650ull, 0x9a3c51e2d47b0f16ull};
inline constexpr napi_type_tag kOstrelTransportReadLeaseTag = {0x4f737472656c524cull, 0x2be870c5193fd4a8ull};

// Key of the lease external on a received frame.
inline constexpr const char* kNativeReadLeaseKey = "nativeReadLease";

// A tagged external holding a new handle on `state`; its finaliser deletes
// the handle. Throws a JavaScript error when the external cannot be made.
Napi::Value MakeFrameProviderHandleValue(Napi::Env env, std::shared_ptr<OstrelFrameProviderState> state);

enum class FrameProviderHandleRead {
  kProvider,     // `out` holds the provider
  kNotExternal,  // the value is not an external at all
  kMissing,      // a provider handle without a provider
  kForeign,      // an external of another kind; a TypeError is pending
};

// Copies the provider reference out of a host value. Consumers keep only the
// copy, never the handle. For an external of another kind a TypeError is
// thrown (a C++ exception with node-addon-api exceptions on, else pending).
FrameProviderHandleRead ReadFrameProviderHandle(Napi::Value value, std::shared_ptr<OstrelFrameProviderState>* out);

// The "nativeReadLease" external: a tagged external holding one shared
// reference to `lease`, dropped by its finaliser.
Napi::Value MakeTransportReadLeaseValue(Napi::Env env, std::shared_ptr<OstrelTransportReadLease> lease);

// The lease behind a "nativeReadLease" value; null when the value is not an
// external. An external of another kind throws a TypeError and gives null.
std::shared_ptr<OstrelTransportReadLease> ReadTransportReadLease(Napi::Value value);

// A frame's `release()`: releases the lease (only the first call has any
// effect) and returns undefined. The function holds its own reference.
Napi::Function MakeLeaseReleaseFunction(Napi::Env env, std::shared_ptr<OstrelTransportReadLease> lease);
