// The clicker exports of qrb_studio_window (clicker_binding.cc).
#pragma once
#include <napi.h>

namespace studio_window {

using ExportInstaller = void (*)(Napi::Env env, Napi::Object exports, const char* name, Napi::Function::Callback fn,
                                 void* data);
// Creates the environment's capture state with its cleanup hook and
// installs the six clicker exports.
void InstallClicker(Napi::Env env, Napi::Object exports, ExportInstaller install);

}  // namespace studio_window
