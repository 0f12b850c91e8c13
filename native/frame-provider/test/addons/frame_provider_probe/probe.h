// A test-only plug-in that produces and reads frame providers from
// JavaScript. It is built twice under two names, so that tests can pass
// providers and leases between two separately built plug-ins.
#pragma once
#include <napi.h>

#include "frame_provider/provider_externals.h"

namespace probe {

void AddSources(Napi::Env env, Napi::Object exports);
void AddReaders(Napi::Env env, Napi::Object exports);
void AddLeases(Napi::Env env, Napi::Object exports);
void AddTrace(Napi::Env env, Napi::Object exports);

// The provider behind a handle value; a TypeError for anything else.
std::shared_ptr<OstrelFrameProviderState> ProviderArg(Napi::Value value);

}  // namespace probe
