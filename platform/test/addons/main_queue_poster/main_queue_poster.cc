// Test plug-in: posts main-queue blocks from native threads and from the
// JavaScript thread, and reports what ran where, so tests can check order,
// the thread blocks ran on, timing and teardown.
#include <dispatch/dispatch.h>
#include <dispatch/main_queue_host.h>
#include <mach/mach_time.h>
#include <napi.h>
#include <pthread/pthread.h>
#include <qrb/node_host.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

pthread_t js_thread;  // the thread of the environment that loaded us first

using SharedCallback = std::shared_ptr<Napi::FunctionReference>;

SharedCallback Keep(const Napi::Value& value) {
  return std::make_shared<Napi::FunctionReference>(Napi::Persistent(value.As<Napi::Function>()));
}

uint64_t TicksToNs(uint64_t ticks) {
  mach_timebase_info_data_t tb{};
  mach_timebase_info(&tb);
  return static_cast<uint64_t>(static_cast<unsigned __int128>(ticks) * tb.numer / tb.denom);
}

Napi::Object Where(Napi::Env env) {
  auto where = Napi::Object::New(env);
  where.Set("mainThread", pthread_main_np() != 0);
  where.Set("jsThread", pthread_equal(pthread_self(), js_thread) != 0);
  return where;
}

Napi::Value IsMainThread(const Napi::CallbackInfo& info) {
  return Napi::Boolean::New(info.Env(), pthread_main_np() != 0);
}

// postFromThreads(producers, perProducer, onBlock): each producer thread posts
// its blocks; a global sequence number is taken with each post under one lock,
// so the order blocks must run in is known. Returns once all are posted.
Napi::Value PostFromThreads(const Napi::CallbackInfo& info) {
  int producers = info[0].As<Napi::Number>().Int32Value();
  int per_producer = info[1].As<Napi::Number>().Int32Value();
  SharedCallback on_block = Keep(info[2]);
  std::mutex post_order;
  uint64_t next_sequence = 0;
  std::vector<std::thread> threads;
  for (int p = 0; p < producers; ++p) {
    threads.emplace_back([&, p] {
      for (int i = 0; i < per_producer; ++i) {
        std::lock_guard lock(post_order);
        uint64_t sequence = next_sequence++;
        dispatch_async(dispatch_get_main_queue(), [on_block, p, i, sequence] {
          Napi::Env env = on_block->Env();
          auto record = Where(env);
          record.Set("producer", p);
          record.Set("index", i);
          record.Set("sequence", static_cast<double>(sequence));
          on_block->Call({record});
        });
      }
    });
  }
  for (auto& t : threads) t.join();
  return info.Env().Undefined();
}

void ScheduleAfter(uint64_t ms, SharedCallback callback) {
  uint64_t start = mach_absolute_time();
  dispatch_after(dispatch_time(DISPATCH_TIME_NOW, static_cast<int64_t>(ms * NSEC_PER_MSEC)), dispatch_get_main_queue(),
                 [callback, start] {
                   Napi::Env env = callback->Env();
                   auto record = Where(env);
                   record.Set("elapsedNs", Napi::BigInt::New(env, TicksToNs(mach_absolute_time() - start)));
                   callback->Call({record});
                 });
}

// postAfter(ms, callback, fromNativeThread)
Napi::Value PostAfter(const Napi::CallbackInfo& info) {
  uint64_t ms = static_cast<uint64_t>(info[0].As<Napi::Number>().Int64Value());
  SharedCallback callback = Keep(info[1]);
  if (info[2].ToBoolean()) {
    std::thread([=] { ScheduleAfter(ms, callback); }).join();
  } else {
    ScheduleAfter(ms, callback);
  }
  return info.Env().Undefined();
}

// throwFromBlock(message): a block that throws a C++ exception.
Napi::Value ThrowFromBlock(const Napi::CallbackInfo& info) {
  std::string message = info[0].As<Napi::String>().Utf8Value();
  dispatch_async(dispatch_get_main_queue(), [message] { throw std::runtime_error(message); });
  return info.Env().Undefined();
}

// Blocks queued for the teardown test count whether they ran or were dropped.
std::atomic<int> teardown_ran{0};
std::atomic<int> teardown_dropped{0};
std::atomic<bool> report_at_teardown{false};

struct CountsDrop {
  bool ran = false;
  ~CountsDrop() {
    if (!ran) ++teardown_dropped;
  }
};

void PostCounted() {
  auto counter = std::make_shared<CountsDrop>();
  dispatch_async(dispatch_get_main_queue(), [counter] {
    counter->ran = true;
    ++teardown_ran;
  });
}

// queueCounted(count): posts blocks from a native thread; returns once queued.
Napi::Value QueueCounted(const Napi::CallbackInfo& info) {
  int count = info[0].As<Napi::Number>().Int32Value();
  report_at_teardown = true;
  std::thread([count] {
    for (int i = 0; i < count; ++i) PostCounted();
  }).join();
  return info.Env().Undefined();
}

Napi::Value CountedRan(const Napi::CallbackInfo& info) { return Napi::Number::New(info.Env(), teardown_ran.load()); }

// Blocks the plug-in's own teardown posts, as a plug-in stopping its threads
// would: they are still queued when the main-queue glue tears down.
std::atomic<int> post_at_teardown{0};

Napi::Value PostAtTeardown(const Napi::CallbackInfo& info) {
  post_at_teardown = info[0].As<Napi::Number>().Int32Value();
  report_at_teardown = true;
  return info.Env().Undefined();
}

// Registered after the glue, so it runs before the glue's teardown.
void PostDuringTeardown(void*) {
  int count = post_at_teardown.exchange(0);
  std::thread([count] {
    for (int i = 0; i < count; ++i) PostCounted();
  }).join();
}

// Runs after the main-queue glue's own teardown (registered before it): posts
// once more, then prints what happened to the counted blocks.
void ReportTeardown(void*) {
  if (!report_at_teardown || !pthread_equal(pthread_self(), js_thread)) return;  // the main environment only
  PostCounted();
  printf("teardown ran=%d dropped=%d pending=%zu\n", teardown_ran.load(), teardown_dropped.load(),
         qrb_main_queue_pending());
  fflush(stdout);
}

Napi::Object Init(Napi::Env env, Napi::Object exports) {
  if (!js_thread) js_thread = pthread_self();
  napi_add_env_cleanup_hook(env, ReportTeardown, nullptr);
  qrb::node_host::Register(env);
  napi_add_env_cleanup_hook(env, PostDuringTeardown, nullptr);
  exports.Set("isMainThread", Napi::Function::New(env, IsMainThread));
  exports.Set("postFromThreads", Napi::Function::New(env, PostFromThreads));
  exports.Set("postAfter", Napi::Function::New(env, PostAfter));
  exports.Set("throwFromBlock", Napi::Function::New(env, ThrowFromBlock));
  exports.Set("queueCounted", Napi::Function::New(env, QueueCounted));
  exports.Set("countedRan", Napi::Function::New(env, CountedRan));
  exports.Set("postAtTeardown", Napi::Function::New(env, PostAtTeardown));
  return exports;
}

}  // namespace

NODE_API_MODULE(main_queue_poster, Init)
