// Test control: sets the process's numeric locale, as a host that calls
// setlocale would, and answers the locale now in force (null when refused).
#include <napi.h>

#include <clocale>
#include <string>

namespace {

Napi::Value SetNumericLocale(const Napi::CallbackInfo& info) {
  if (info.Length() < 1 || !info[0].IsString()) throw Napi::TypeError::New(info.Env(), "a locale name is required");
  std::string name = info[0].As<Napi::String>().Utf8Value();
  const char* now = std::setlocale(LC_NUMERIC, name.c_str());
  if (!now) return info.Env().Null();
  return Napi::String::New(info.Env(), std::setlocale(LC_NUMERIC, nullptr));
}

Napi::Object Init(Napi::Env env, Napi::Object exports) {
  exports.Set("setNumericLocale", Napi::Function::New(env, SetNumericLocale));
  return exports;
}

}  // namespace

NODE_API_MODULE(NODE_GYP_MODULE_NAME, Init)
