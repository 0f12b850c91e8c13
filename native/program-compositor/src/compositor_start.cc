// start: the host configures the program picture; the first call starts the
// worker, later calls update the running configuration and may arm a
// transition.
#include <algorithm>
#include <cmath>

#include "frame_provider/provider_externals.h"
#include "program_compositor.h"

namespace ProgramCompositor {

namespace {

// A JavaScript number converted to a 32-bit integer the way the host's
// ToInt32 does (NaN and infinities give 0, values wrap modulo 2^32).
int32_t ToInt32(double value) {
  if (!std::isfinite(value)) return 0;
  double wrapped = std::fmod(std::trunc(value), 4294967296.0);
  if (wrapped < 0) wrapped += 4294967296.0;
  return static_cast<int32_t>(static_cast<uint32_t>(wrapped));
}

double NumberOr(Napi::Value value, double fallback) {
  try {
    return value.ToNumber().DoubleValue();
  } catch (const Napi::Error& e) {
    return fallback;
  }
}

// Reads `key` when the object has it and it is of the wanted type.
std::optional<double> NumberKey(Napi::Object object, const char* key) {
  if (!object.Has(key)) return std::nullopt;
  Napi::Value value = object.Get(key);
  if (!value.IsNumber()) return std::nullopt;
  return value.As<Napi::Number>().DoubleValue();
}

std::optional<std::string> StringKey(Napi::Object object, const char* key) {
  if (!object.Has(key)) return std::nullopt;
  Napi::Value value = object.Get(key);
  if (!value.IsString()) return std::nullopt;
  return value.As<Napi::String>().Utf8Value();
}

bool TruthyKey(Napi::Object object, const char* key) {
  if (!object.Has(key)) return false;
  return object.Get(key).ToBoolean().Value();
}

ProgramTransformOptions ReadTransformOptions(Napi::Object options) {
  Napi::Object source = options;
  if (options.Has("transform")) {
    Napi::Value transform = options.Get("transform");
    if (transform.IsObject()) source = transform.As<Napi::Object>();
  }
  ProgramTransformOptions o;
  o.rotate = NumberKey(source, "rotate");
  o.scale = NumberKey(source, "scale");
  o.stretchX = NumberKey(source, "stretchX");
  o.stretchY = NumberKey(source, "stretchY");
  o.offsetX = NumberKey(source, "offsetX");
  o.offsetY = NumberKey(source, "offsetY");
  o.cropTop = NumberKey(source, "cropTop");
  o.cropRight = NumberKey(source, "cropRight");
  o.cropBottom = NumberKey(source, "cropBottom");
  o.cropLeft = NumberKey(source, "cropLeft");
  o.fit = StringKey(source, "fit");
  o.background = StringKey(source, "background");
  return o;
}

uint32_t SizeArgument(const Napi::CallbackInfo& info, size_t index, uint32_t fallback) {
  if (info.Length() <= index) return fallback;
  int32_t value = ToInt32(NumberOr(info[index], 0));
  return value < 2 ? 1u : static_cast<uint32_t>(value);
}

}  // namespace

Napi::Value ProgramCompositor::Start(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  if (stopPending.load(std::memory_order_acquire)) return MakeResult(env, false, -1, "PROGRAM_NATIVE_STOP_PENDING");
  if (info.Length() < 1 || !info[0].IsExternal())
    throw Napi::TypeError::New(env, "base FrameProvider handle is required");

  ProviderRef base;
  ProviderRef overlay;
  ReadFrameProviderHandle(info[0], &base);
  if (info.Length() > 1 && info[1].IsExternal()) ReadFrameProviderHandle(info[1], &overlay);
  if (!base) return MakeResult(env, false, -1, "base FrameProvider is unavailable");

  bool wasRunning = runtime.running.load(std::memory_order_acquire);
  uint32_t width = SizeArgument(info, 2, 1920);
  uint32_t height = SizeArgument(info, 3, 1080);
  Napi::Object options = info.Length() > 5 && info[5].IsObject() ? info[5].As<Napi::Object>() : Napi::Object::New(env);

  uint32_t sourceWidth = std::max<uint32_t>(base->Width(), 1);
  uint32_t sourceHeight = std::max<uint32_t>(base->Height(), 1);
  Transform transform = ReadProgramTransform(ReadTransformOptions(options), width, height, sourceWidth, sourceHeight);

  auto idText = StringKey(options, "transitionId");
  int32_t type = ProgramTransitionType(idText.value_or("cut"));
  auto durationValue = NumberKey(options, "durationMs");
  int32_t duration = std::clamp(durationValue ? ToInt32(*durationValue) : 0, 0, 3000);
  auto transactionValue = NumberKey(options, "transactionId");
  uint64_t transactionId = transactionValue ? HostNumberToU64(*transactionValue) : 0;
  bool liveOverlay = overlay && TruthyKey(options, "liveOverlay");
  bool strictBaseCadence = TruthyKey(options, "strictBaseCadence");
  int32_t fps = 60;
  if (info.Length() > 4) fps = std::clamp(ToInt32(NumberOr(info[4], 0)), 1, 60);

  bool sameSource, configurationChanged = false, transitionArmed, waitingForSource;
  {
    std::unique_lock<std::mutex> config(runtime.configMutex);
    uint64_t token = options.Has("frameToken") ? HostNumberToU64(NumberOr(options.Get("frameToken"), 0)) : 0;
    if (token != runtime.frameToken) runtime.configurationRevision.fetch_add(1, std::memory_order_acq_rel);
    runtime.frameToken = token;
    runtime.transitionDeferred = TruthyKey(options, "deferTransition");

    sameSource = runtime.baseProvider.get() == base.get();
    waitingForSource = wasRunning && sameSource && type >= 1 && duration > 0 && transactionId != 0 &&
                       transactionId != runtime.activeTransactionId;
    bool armNow = wasRunning && !sameSource && type >= 1 && duration > 0;
    if (armNow) {
      runtime.outgoingProvider = runtime.baseProvider;
      runtime.outgoingTransform = runtime.incomingTransform;
      runtime.transitionType = type;
      runtime.transitionDurationMs = duration;
      runtime.transitionStartTime = 0;
      runtime.transitionPending = true;
      runtime.activeTransactionId = transactionId;
      runtime.lastArmedTransactionId.store(transactionId, std::memory_order_release);
    } else if (!sameSource) {
      runtime.outgoingProvider.reset();
      runtime.transitionPending = false;
      runtime.transitionType = 0;
      runtime.transitionDurationMs = 0;
      runtime.transitionStartTime = 0;
      runtime.activeTransactionId = transactionId;
    }
    bool alreadyArmed = sameSource && transactionId != 0 && runtime.activeTransactionId == transactionId &&
                        runtime.transitionType > 0;
    transitionArmed = armNow || alreadyArmed;

    if (!waitingForSource) {
      configurationChanged = !SameTransform(runtime.incomingTransform, transform) || runtime.outputWidth != width ||
                             runtime.outputHeight != height || runtime.strictBaseCadence != strictBaseCadence ||
                             runtime.overlayProvider.get() != overlay.get();
      runtime.baseProvider = base;
      runtime.incomingTransform = transform;
      runtime.overlayProvider = overlay;
      runtime.liveOverlay = liveOverlay;
      runtime.strictBaseCadence = strictBaseCadence;
      runtime.outputWidth = width;
      runtime.outputHeight = height;
      runtime.requestedFps = fps;
      if (configurationChanged) runtime.configurationRevision.fetch_add(1, std::memory_order_acq_rel);
    }

    if (!wasRunning) {
      runtime.submitted = 0;
      runtime.slotUnavailable = 0;
      runtime.workerTicks = 0;
      runtime.composeAttempts = 0;
      runtime.skippedUnchanged = 0;
      runtime.maximumComposeUs = 0;
    }
  }

  if (wasRunning) {
    Napi::Object result = MakeResult(env, true, 0, "Program compositor source updated");
    result.Set("updated", true);
    result.Set("retainedLastFrame", true);
    result.Set("sourceWidth", sourceWidth);
    result.Set("sourceHeight", sourceHeight);
    result.Set("sourceChanged", !sameSource);
    result.Set("configurationChanged", configurationChanged);
    result.Set("transitionArmed", transitionArmed);
    result.Set("transitionWaitingForSource", waitingForSource);
    result.Set("transactionId", static_cast<double>(transactionId));
    return result;
  }

  {
    // A worker left by a stop that failed part-way is joined before a new
    // one starts.
    std::lock_guard<std::mutex> stop(stopMutex);
    if (runtime.workerThread.joinable()) runtime.workerThread.join();
    runtime.running.store(true, std::memory_order_release);
    auto self = shared_from_this();
    runtime.workerThread = std::thread([self] { self->RunWorker(); });
  }
  return MakeResult(env, true, 0, "Program compositor started");
}

}  // namespace ProgramCompositor
