// Each area of the platform layer adds its controls and counters to the
// test-only module through one of these.
#pragma once
#include <napi.h>

void AddTimeControls(Napi::Env env, Napi::Object exports);
void AddMetalControls(Napi::Env env, Napi::Object exports);
void AddQueueControls(Napi::Env env, Napi::Object exports);
void AddSurfaceControls(Napi::Env env, Napi::Object exports);
void AddWindowServerControls(Napi::Env env, Napi::Object exports);
void AddWindowControlControls(Napi::Env env, Napi::Object exports);
void AddAudioControls(Napi::Env env, Napi::Object exports);
void AddDeckLinkControls(Napi::Env env, Napi::Object exports);
void AddDisplayClockControls(Napi::Env env, Napi::Object exports);
void AddStudioSystemControls(Napi::Env env, Napi::Object exports);
void AddScreenCaptureKitControls(Napi::Env env, Napi::Object exports);
void AddClickerControls(Napi::Env env, Napi::Object exports);
void AddCglControls(Napi::Env env, Napi::Object exports);
void AddFrontEndControls(Napi::Env env, Napi::Object exports);
