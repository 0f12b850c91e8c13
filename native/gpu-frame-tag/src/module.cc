// qrb_gpu_frame_tag: `readTag(surface, x, y)` answers with a promise of
// {token, metadataBytes: 16}; a failed read rejects with an Error carrying
// `code`, `words`, `x`, `y`, `surfaceWidth` and `surfaceHeight`. Reads run on
// the reader's concurrent queue, eight at a time at most, and come back to
// the JavaScript thread through a thread-safe function of their own.
#include <napi.h>
#include <qrb/node_host.h>

#include <cstring>
#include <memory>
#include <mutex>

#include "tag_reader.h"

namespace {

using qrb::frame_tag::TagReader;
using qrb::frame_tag::TagReadResult;

constexpr const char* kBadArguments = "Нужен готовый IOSurface и положение метки кадра.";
constexpr const char* kBadSurface = "Неверная поверхность или положение метки кадра.";
constexpr const char* kQueueFull = "Очередь проверки GPU-кадров заполнена.";

// Whether a read's thread-safe function still exists: the host frees it
// when its environment goes away, even while a worker still holds it.
struct HandBackLife {
  std::mutex mutex;
  bool gone = false;
};

// One accepted read, from readTag until its promise is settled.
struct PendingRead {
  PendingRead(std::shared_ptr<TagReader> r, IOSurfaceRef s, uint32_t px, uint32_t py, Napi::Env env)
      : reader(std::move(r)), surface(s), x(px), y(py), deferred(Napi::Promise::Deferred::New(env)) {}
  ~PendingRead() {
    CFRelease(surface);
    reader->FinishRead();
  }

  std::shared_ptr<TagReader> reader;
  IOSurfaceRef surface;  // retained while the read lives
  uint32_t x, y;
  TagReadResult result;
  Napi::Promise::Deferred deferred;
  napi_threadsafe_function done = nullptr;
  std::shared_ptr<HandBackLife> life = std::make_shared<HandBackLife>();
  // Set while the read waits for or runs on the queue.
  std::unique_ptr<TagReader::QueuedWork> queued;
};

Napi::Value ThrowNull(Napi::Env env, const Napi::Error& error) {
  error.ThrowAsJavaScriptException();
  return env.Null();
}

// On the JavaScript thread: settle the promise with the read's outcome.
void Settle(Napi::Env env, PendingRead* read) {
  const TagReadResult& r = read->result;
  if (r.message.empty()) {
    Napi::Object value = Napi::Object::New(env);
    value.Set("token", qrb::frame_tag::TagToken(r.words));
    value.Set("metadataBytes", 16);
    read->deferred.Resolve(value);
    return;
  }
  Napi::Object error = Napi::Error::New(env, r.message).Value();
  Napi::Array words = Napi::Array::New(env, 4);
  for (uint32_t i = 0; i < 4; ++i) words.Set(i, double(r.words[i]));
  error.Set("code", r.code);
  error.Set("words", words);
  error.Set("x", double(read->x));
  error.Set("y", double(read->y));
  error.Set("surfaceWidth", double(IOSurfaceGetWidth(read->surface)));
  error.Set("surfaceHeight", double(IOSurfaceGetHeight(read->surface)));
  read->deferred.Reject(error);
}

// On the JavaScript thread, or with a null environment when the host is
// going away: then, or when settling fails because it is, the promise stays
// unsettled and the read is only freed.
void SettleOnHostThread(napi_env env, napi_value, void*, void* data) {
  auto* read = static_cast<PendingRead*>(data);
  if (env != nullptr) {
    try {
      Settle(Napi::Env(env), read);
    } catch (const Napi::Error&) {
    }
  }
  delete read;
}

// On a worker of the reader's queue.
void RunRead(void* context) {
  auto* read = static_cast<PendingRead*>(context);
  // Released in this order when the worker is done: the count the reader's
  // Close waits on, then the reader.
  const std::shared_ptr<TagReader> reader = read->reader;
  const std::unique_ptr<TagReader::QueuedWork> queued = std::move(read->queued);
  read->result = reader->Read(read->surface, read->x, read->y);
  const std::shared_ptr<HandBackLife> life = read->life;
  std::lock_guard lock(life->mutex);
  if (life->gone) {
    delete read;
    return;
  }
  napi_threadsafe_function done = read->done;
  if (napi_call_threadsafe_function(done, read, napi_tsfn_nonblocking) != napi_ok) delete read;
  napi_release_threadsafe_function(done, napi_tsfn_release);
}

// When the thread-safe function is freed: after the worker's release, or
// with the environment.
void HandBackFreed(napi_env, void* data, void*) {
  auto* life = static_cast<std::shared_ptr<HandBackLife>*>(data);
  {
    std::lock_guard lock((*life)->mutex);
    (*life)->gone = true;
  }
  delete life;
}

// The thread-safe function that brings one read back: queue size 1, one
// thread, on a function that does nothing.
napi_threadsafe_function HandBackFor(Napi::Env env, const std::shared_ptr<HandBackLife>& life) {
  napi_threadsafe_function done = nullptr;
  Napi::Function nothing = Napi::Function::New(env, [](const Napi::CallbackInfo&) {});
  auto* finalizeData = new std::shared_ptr<HandBackLife>(life);
  napi_status status =
      napi_create_threadsafe_function(env, nothing, nullptr, Napi::String::New(env, "QRB GPU tag read"), 1, 1,
                                      finalizeData, HandBackFreed, nullptr, SettleOnHostThread, &done);
  if (status != napi_ok) delete finalizeData;
  NAPI_THROW_IF_FAILED(env, status, nullptr);
  return done;
}

Napi::Value ReadTag(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  auto& reader = *static_cast<std::shared_ptr<TagReader>*>(info.Data());
  if (info.Length() < 3 || !info[0].IsBuffer() || info[0].As<Napi::Buffer<uint8_t>>().ByteLength() != 8 ||
      !info[1].IsNumber() || !info[2].IsNumber()) {
    return ThrowNull(env, Napi::TypeError::New(env, kBadArguments));
  }
  const void* pointer = nullptr;
  std::memcpy(&pointer, info[0].As<Napi::Buffer<uint8_t>>().Data(), sizeof pointer);
  const uint32_t x = info[1].As<Napi::Number>().Uint32Value(), y = info[2].As<Napi::Number>().Uint32Value();
  IOSurfaceRef surface = reader->RetainReadableSurface(pointer, x, y);
  if (!surface) return ThrowNull(env, Napi::TypeError::New(env, kBadSurface));
  if (!reader->TryAcceptRead()) {
    CFRelease(surface);
    return ThrowNull(env, Napi::Error::New(env, kQueueFull));
  }
  auto* read = new PendingRead(reader, surface, x, y, env);
  try {
    read->done = HandBackFor(env, read->life);
  } catch (const Napi::Error&) {
    delete read;
    throw;
  }
  Napi::Promise promise = read->deferred.Promise();
  read->queued = std::make_unique<TagReader::QueuedWork>(*reader);
  dispatch_async_f(reader->queue(), read, RunRead);
  return promise;
}

Napi::Object Init(Napi::Env env, Napi::Object exports) {
  // The reader's queue workers return through this plug-in's code after
  // the cleanup hook has seen their reads end.
  qrb::node_host::KeepLoaded(reinterpret_cast<const void*>(&RunRead));
  // The hook's reference; pending reads hold their own, so the reader goes
  // with the last of them.
  auto* reader = new std::shared_ptr<TagReader>(std::make_shared<TagReader>());
  exports.Set("readTag", Napi::Function::New(env, ReadTag, "readTag", reader));
  napi_add_env_cleanup_hook(
      env,
      [](void* data) {
        auto* owned = static_cast<std::shared_ptr<TagReader>*>(data);
        (*owned)->Close();
        delete owned;
      },
      reader);
  return exports;
}

}  // namespace

NODE_API_MODULE(qrb_gpu_frame_tag, Init)
