// `createVideoEncoder(options)` and the encoder object's methods. Failures
// are Errors whose message is the code; prepare and stop run as Node-API
// async work, conversions settle through a thread-safe function.
#include <cmath>
#include <cstring>

#include "binding.h"
#include "encoder.h"

namespace FrameRelay {

namespace {

using EncoderRef = std::shared_ptr<Encoder>;

// A string option: absent or undefined gives `fallback`; `*valid` false for
// any value that is not one of the two accepted strings.
std::string StringOption(Napi::Object options, const char* key, const char* fallback, const char* a, const char* b,
                         const char* code) {
  Napi::Value value = options.Get(key);
  if (value.IsUndefined()) return fallback;
  std::string text = value.IsString() ? value.As<Napi::String>().Utf8Value() : "";
  if (text != a && text != b) ThrowError(options.Env(), code);
  return text;
}

int32_t Int32Option(Napi::Object options, const char* key) {
  return qrb::node_args::ToInt32(qrb::node_args::CoercedNumberOf(options.Get(key)));
}

EncoderConfig ReadOptions(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  if (info.Length() < 1 || !info[0].IsObject()) ThrowError(env, "VIDEO_ENCODER_PROFILE_INVALID");
  Napi::Object options = info[0].As<Napi::Object>();
  EncoderConfig c;
  c.softwareRequested = StringOption(options, "hardwareAcceleration", "hardware", "hardware", "software",
                                     "VIDEO_ENCODER_ACCELERATION_INVALID") == "software";
  c.codecType = StringOption(options, "videoCodec", "h264", "h264", "hevc", "VIDEO_ENCODER_CODEC_INVALID") == "hevc"
                    ? kCMVideoCodecType_HEVC
                    : kCMVideoCodecType_H264;
  c.width = Int32Option(options, "width");
  c.height = Int32Option(options, "height");
  c.fps = Int32Option(options, "fps");
  int32_t kbps = Int32Option(options, "videoBitrateKbps");
  Napi::Value gop = options.Get("gopSeconds");
  double gopSeconds = gop.IsNumber() ? gop.As<Napi::Number>().DoubleValue() : 2;
  bool valid = c.width >= 2 && c.width <= 7680 && c.width % 2 == 0 && c.height >= 2 && c.height <= 4320 &&
               c.height % 2 == 0 && c.fps >= 1 && c.fps <= 60 && kbps >= 1 && kbps <= 200000;
  if (!valid) ThrowError(env, "VIDEO_ENCODER_PROFILE_INVALID");
  c.videoBitrate = kbps * 1000;
  c.keyInterval = KeyIntervalFrames(gopSeconds, c.fps);
  return c;
}

// Prepare or stop on a Node-API worker thread.
class EncoderOperation : public Napi::AsyncWorker {
 public:
  EncoderOperation(Napi::Env env, EncoderRef encoder, bool prepare)
      : Napi::AsyncWorker(env, "generic"), encoder_(std::move(encoder)), prepare_(prepare),
        deferred_(Napi::Promise::Deferred::New(env)) {}
  Napi::Promise Promise() { return deferred_.Promise(); }
  void Execute() override {
    if (!prepare_) {
      encoder_->Stop();
      return;
    }
    std::string error = encoder_->Prepare();
    if (!error.empty()) SetError(error);
  }
  // The completion of work that ends while the environment is going cannot
  // reach JavaScript any more; it must not end the process either.
  void OnWorkComplete(Napi::Env env, napi_status status) override {
    try {
      Napi::AsyncWorker::OnWorkComplete(env, status);
    } catch (const Napi::Error&) {
    }
  }
  void OnOK() override {
    try {
      deferred_.Resolve(Env().Undefined());
    } catch (const Napi::Error&) {  // the environment is going
    }
  }
  void OnError(const Napi::Error& error) override {
    try {
      deferred_.Reject(Napi::Error::New(Env(), error.Message()).Value());
    } catch (const Napi::Error&) {
    }
  }

 private:
  EncoderRef encoder_;
  bool prepare_;
  Napi::Promise::Deferred deferred_;
};

Napi::Value Prepare(const EncoderRef& encoder, const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  if (!encoder->ClaimPrepare()) {
    // A second prepare would start a second pacing thread over the first.
    auto deferred = Napi::Promise::Deferred::New(env);
    deferred.Reject(Napi::Error::New(env, "VIDEO_ENCODER_ALREADY_PREPARED").Value());
    return deferred.Promise();
  }
  auto* operation = new EncoderOperation(env, encoder, true);
  Napi::Promise promise = operation->Promise();
  operation->Queue();
  return promise;
}

Napi::Value Stop(const EncoderRef& encoder, const Napi::CallbackInfo& info) {
  auto* operation = new EncoderOperation(info.Env(), encoder, false);
  Napi::Promise promise = operation->Promise();
  operation->Queue();
  return promise;
}

struct ConversionSettlement {
  Napi::Promise::Deferred deferred;
};

void SettleConversion(Napi::Env env, Napi::Function, ConversionSettlement* settlement, std::string* error) {
  // Dropped while the environment is going (no JavaScript can run).
  try {
    if (env && error->empty()) {
      settlement->deferred.Resolve(env.Undefined());
    } else if (env) {
      settlement->deferred.Reject(Napi::Error::New(env, *error).Value());
    }
  } catch (const Napi::Error&) {
  }
  delete error;
}

using ConversionFunction = Napi::TypedThreadSafeFunction<ConversionSettlement, std::string, SettleConversion>;

// The rectangle's numbers, read as signed 32-bit.
int32_t RectNumber(Napi::Object rect, const char* key, bool optional) {
  if (optional && !rect.Has(key)) return 0;
  Napi::Value value = rect.Get(key);
  if (!value.IsNumber()) ThrowError(rect.Env(), "VIDEO_ENCODER_FRAME_BOUNDS");
  return value.As<Napi::Number>().Int32Value();
}

SubmitRequest ReadSubmit(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  if (info.Length() != 3 || !info[0].IsObject() || !info[1].IsNumber()) ThrowError(env, "VIDEO_ENCODER_FRAME_REQUIRED");
  Napi::Object texture = info[0].As<Napi::Object>();
  if (texture.Get("pixelFormat").ToString().Utf8Value() != "bgra") ThrowError(env, "VIDEO_ENCODER_FRAME_FORMAT");
  Napi::Value handle = texture.Get("handle");
  if (!handle.IsObject()) ThrowError(env, "VIDEO_ENCODER_FRAME_FORMAT");
  Napi::Value buffer = handle.As<Napi::Object>().Get("ioSurface");
  // A Buffer (a Uint8Array) of 8 bytes; other typed arrays are refused.
  bool isBuffer = buffer.IsTypedArray() && buffer.As<Napi::TypedArray>().TypedArrayType() == napi_uint8_array;
  if (!isBuffer || buffer.As<Napi::Buffer<uint8_t>>().Length() != 8) ThrowError(env, "VIDEO_ENCODER_SURFACE_REQUIRED");
  SubmitRequest r;
  std::memcpy(&r.surface, buffer.As<Napi::Buffer<uint8_t>>().Data(), sizeof r.surface);
  Napi::Value rectValue = texture.Has("visibleRect") ? texture.Get("visibleRect") : texture.Get("codedSize");
  if (!rectValue.IsObject()) ThrowError(env, "VIDEO_ENCODER_FRAME_BOUNDS");
  Napi::Object rect = rectValue.As<Napi::Object>();
  r.x = RectNumber(rect, "x", true);
  r.y = RectNumber(rect, "y", true);
  r.width = RectNumber(rect, "width", false);
  r.height = RectNumber(rect, "height", false);
  bool inside = r.surface && r.x >= 0 && r.y >= 0 && r.width >= 2 && r.height >= 2 &&
                int64_t{r.x} + r.width <= static_cast<int64_t>(IOSurfaceGetWidth(r.surface)) &&
                int64_t{r.y} + r.height <= static_cast<int64_t>(IOSurfaceGetHeight(r.surface));
  if (!inside) ThrowError(env, "VIDEO_ENCODER_FRAME_BOUNDS");
  // Saturates outside the 64-bit range; NaN and infinities give 0.
  r.frameNumber = info[1].As<Napi::Number>().Int64Value();
  r.topDown = info[2].ToBoolean().Value();
  return r;
}

Napi::Value Submit(const EncoderRef& encoder, const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  SubmitRequest request = ReadSubmit(info);
  auto* settlement = new ConversionSettlement{Napi::Promise::Deferred::New(env)};
  Napi::Promise promise = settlement->deferred.Promise();
  auto completion = ConversionFunction::New(env, "QRB video encoder conversion", 1, 1, settlement,
                                            [](Napi::Env, void*, ConversionSettlement* s) { delete s; });
  std::string error = encoder->Submit(request, [completion](std::string result) mutable {
    auto* data = new std::string(std::move(result));
    if (completion.NonBlockingCall(data) != napi_ok) delete data;
    completion.Release();
  });
  if (!error.empty()) {
    settlement->deferred.Resolve(env.Undefined());  // never handed out
    completion.Release();
    ThrowError(env, error.c_str());
  }
  return promise;
}

Napi::Value Poll(const EncoderRef& encoder, const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  uint32_t max = info.Length() > 0 ? info[0].ToNumber().Uint32Value() : 0;
  max = max == 0 ? 1 : std::min<uint32_t>(max, kMaxQueuedPackets);
  std::vector<PolledPacket> packets;
  std::string error;
  if (!encoder->Poll(max, &packets, &error)) ThrowError(env, error.c_str());
  double duration = static_cast<double>(encoder->PacketDurationUs());
  Napi::Array out = Napi::Array::New(env, packets.size());
  for (uint32_t i = 0; i < packets.size(); ++i) {
    const PolledPacket& p = packets[i];
    Napi::Object o = Napi::Object::New(env);
    o.Set("packet", Napi::Buffer<uint8_t>::Copy(env, p.data.data(), p.data.size()));
    o.Set("timestampUs", static_cast<double>(p.timestampUs));
    o.Set("durationUs", duration);
    o.Set("keyFrame", p.keyFrame);
    if (!p.decoderDescription.empty())
      o.Set("decoderDescription",
            Napi::Buffer<uint8_t>::Copy(env, p.decoderDescription.data(), p.decoderDescription.size()));
    out.Set(i, o);
  }
  return out;
}

Napi::Value Diagnostics(const EncoderRef& encoder, const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  EncoderDiagnostics d = encoder->Diagnostics();
  Napi::Object o = Napi::Object::New(env);
  auto number = [&](const char* key, uint64_t value) { o.Set(key, static_cast<double>(value)); };
  o.Set("hardware", d.hardware);
  o.Set("requestedBackend", d.softwareRequested ? "software" : "hardware");
  o.Set("videoCodec", d.hevc ? "hevc" : "h264");
  o.Set("videoBitrateKbps", d.currentBitrate / 1000.0);
  number("input", d.input);
  number("scheduled", d.scheduled);
  number("encoded", d.encoded);
  number("repeatedInput", d.repeatedInput);
  number("discardedInput", d.discardedInput);
  number("peakBufferedInputs", d.peakBufferedInputs);
  o.Set("peakPending", d.peakPending);
  number("queuedPackets", d.queuedPackets);
  number("firstInputUs", d.firstInputUs);
  number("originUs", d.originUs);
  number("stopUs", d.stopUs);
  number("maxLatenessUs", d.maxLatenessUs);
  return o;
}

using Method = Napi::Value (*)(const EncoderRef&, const Napi::CallbackInfo&);

void SetMethod(Napi::Object object, const char* name, const EncoderRef& encoder, Method method) {
  object.Set(name, Napi::Function::New(object.Env(), [encoder, method](const Napi::CallbackInfo& info) {
               return method(encoder, info);
             }));
}

Napi::Value CreateVideoEncoder(const Napi::CallbackInfo& info, Registry* registry) {
  auto encoder = std::make_shared<Encoder>(ReadOptions(info));
  registry->Add(encoder);
  Napi::Object object = Napi::Object::New(info.Env());
  SetMethod(object, "prepare", encoder, Prepare);
  SetMethod(object, "submit", encoder, Submit);
  SetMethod(object, "stop", encoder, Stop);
  SetMethod(object, "requestKeyframe", encoder, [](const EncoderRef& e, const Napi::CallbackInfo& call) {
    e->RequestKeyframe();
    return call.Env().Undefined();
  });
  SetMethod(object, "setVideoBitrateKbps", encoder, [](const EncoderRef& e, const Napi::CallbackInfo& call) {
    double kbps = call.Length() > 0 && call[0].IsNumber() ? call[0].As<Napi::Number>().DoubleValue() : 0;
    return Napi::Boolean::New(call.Env(), e->SetVideoBitrateKbps(kbps)).As<Napi::Value>();
  });
  SetMethod(object, "poll", encoder, Poll);
  SetMethod(object, "diagnostics", encoder, Diagnostics);
  return object;
}

}  // namespace

void InstallVideoEncoder(Napi::Env env, Napi::Object exports, Registry* registry) {
  exports.Set("createVideoEncoder", Napi::Function::New(env, [registry](const Napi::CallbackInfo& info) {
                return CreateVideoEncoder(info, registry);
              }));
}

}  // namespace FrameRelay
