// qrb_decklink_input: list, start, read and stop capture-card inputs. A
// failure throws an Error whose message ends with the HRESULT, as in
// "DeckLink не открыл вход (0x80000008)".
#include <napi.h>

#include <cstdio>

#include "capture_card_error.h"
#include "capture_cards.h"

namespace {

using qrb::decklink::CaptureCardError;
using qrb::decklink::CaptureCards;

CaptureCards& Cards(const Napi::CallbackInfo& info) { return *static_cast<CaptureCards*>(info.Data()); }

Napi::Value Failure(Napi::Env env, const CaptureCardError& e) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08x", uint32_t(e.result()));
  Napi::Error::New(env, std::string(e.what()) + " (" + code + ")").ThrowAsJavaScriptException();
  return env.Undefined();
}

std::string IdArgument(const Napi::CallbackInfo& info) { return info[0].ToString().Utf8Value(); }

Napi::Buffer<uint8_t> CopyOf(Napi::Env env, const std::vector<uint8_t>& bytes) {
  return Napi::Buffer<uint8_t>::Copy(env, bytes.data(), bytes.size());
}

Napi::Value List(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  Napi::Array out = Napi::Array::New(env);
  uint32_t i = 0;
  for (const auto& d : Cards(info).List()) {
    Napi::Object o = Napi::Object::New(env);
    o.Set("id", d.id);
    o.Set("name", d.name);
    o.Set("embeddedAudio", d.embeddedAudio);
    out.Set(i++, o);
  }
  return out;
}

Napi::Value Start(const Napi::CallbackInfo& info) {
  try {
    Cards(info).Start(IdArgument(info));
  } catch (const CaptureCardError& e) {
    return Failure(info.Env(), e);
  }
  return info.Env().Undefined();
}

Napi::Object VideoObject(Napi::Env env, const qrb::decklink::Video& v) {
  Napi::Object o = Napi::Object::New(env);
  o.Set("width", v.width);
  o.Set("height", v.height);
  o.Set("timestamp", double(v.timestamp));
  o.Set("duration", double(v.duration));
  o.Set("rec601", v.height < 577);
  o.Set("repaired", v.repaired);
  o.Set("data", CopyOf(env, *v.data));
  return o;
}

Napi::Value Read(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  qrb::decklink::ReadOut r;
  try {
    const std::string id = IdArgument(info);
    const bool takeVideo = info[1].As<Napi::Boolean>().Value();
    const bool takeAudio = info[2].As<Napi::Boolean>().Value();
    r = Cards(info).Read(id, takeVideo, takeAudio);
  } catch (const CaptureCardError& e) {
    return Failure(env, e);
  }
  Napi::Object out = Napi::Object::New(env);
  out.Set("mode", r.mode);
  out.Set("received", double(r.received));
  out.Set("noSignal", double(r.noSignal));
  out.Set("repairedFrames", double(r.repairedFrames));
  out.Set("repairEnabled", r.repairEnabled);
  if (r.video) out.Set("video", VideoObject(env, *r.video));
  if (!r.audio.empty()) {
    Napi::Array packets = Napi::Array::New(env, r.audio.size());
    for (uint32_t i = 0; i < r.audio.size(); ++i) {
      Napi::Object p = Napi::Object::New(env);
      p.Set("timestamp", double(r.audio[i].timestamp));
      p.Set("frames", r.audio[i].frames);
      p.Set("data", CopyOf(env, r.audio[i].data));
      packets.Set(i, p);
    }
    out.Set("audio", packets);
  }
  return out;
}

Napi::Value Stop(const Napi::CallbackInfo& info) {
  Cards(info).Stop(IdArgument(info));
  return info.Env().Undefined();
}

Napi::Object Init(Napi::Env env, Napi::Object exports) {
  auto* cards = new CaptureCards();
  const std::pair<const char*, Napi::Function::Callback> kExports[] = {
      {"list", List}, {"start", Start}, {"read", Read}, {"stop", Stop}};
  for (const auto& [name, fn] : kExports) exports.Set(name, Napi::Function::New(env, fn, name, cards));
  // Destroying the map stops every input.
  napi_add_env_cleanup_hook(env, [](void* data) { delete static_cast<CaptureCards*>(data); }, cards);
  return exports;
}

}  // namespace

NODE_API_MODULE(qrb_decklink_input, Init)
