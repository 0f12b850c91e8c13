#include <qrb/node_host.h>

#include <dispatch/main_queue_host.h>
#include <mach/mach_time.h>
#include <dlfcn.h>
#include <pthread.h>
#include <uv.h>

#include <exception>
#include <string>

namespace qrb::node_host {
namespace {

// One per environment that drains the main queue. Freed once both loop
// handles have closed at teardown.
struct LoopHost {
  napi_env env = nullptr;
  uv_loop_t* loop = nullptr;
  pthread_t thread{};
  uv_async_t wake{};    // posted from any thread; keeps the loop alive only while blocks wait
  uv_timer_t timer{};   // fires for the next timed block
  uv_check_t check{};   // once per loop turn: hold the loop while blocks wait
  int open_handles = 0;
  napi_async_context async_context = nullptr;
  napi_async_cleanup_hook_handle cleanup = nullptr;
  qrb_main_queue_host queue_host{};
};

LoopHost* from(uv_handle_t* handle) { return static_cast<LoopHost*>(handle->data); }

template <typename Handle>
uv_handle_t* as_handle(Handle* handle) {
  return reinterpret_cast<uv_handle_t*>(handle);
}

void Drain(LoopHost* host);

// Called with the main queue's lock held, from any thread.
void Wake(void* context) {
  auto* host = static_cast<LoopHost*>(context);
  if (pthread_equal(pthread_self(), host->thread)) uv_ref(as_handle(&host->wake));
  uv_async_send(&host->wake);
}

void ReportException(napi_env env, const char* message) {
  napi_value text, error;
  if (napi_create_string_utf8(env, message, NAPI_AUTO_LENGTH, &text) == napi_ok &&
      napi_create_error(env, nullptr, text, &error) == napi_ok)
    napi_fatal_exception(env, error);
}

// Runs one block as its own callback: promise jobs and next-tick callbacks it
// queues run when the callback scope closes.
bool RunOneBlock(LoopHost* host) {
  napi_env env = host->env;
  // Without scopes (the environment is closing) the block still runs: it may
  // not touch JavaScript at all.
  napi_handle_scope handles = nullptr;
  napi_callback_scope scope = nullptr;
  napi_value resource;
  if (napi_open_handle_scope(env, &handles) == napi_ok && napi_create_object(env, &resource) == napi_ok)
    napi_open_callback_scope(env, resource, host->async_context, &scope);
  bool ran = false;
  try {
    ran = qrb_main_queue_run_next();
  } catch (const std::exception& e) {
    ran = true;
    ReportException(env, (std::string("main-queue block threw: ") + e.what()).c_str());
  } catch (...) {
    ran = true;
    ReportException(env, "main-queue block threw an unknown exception");
  }
  bool pending = false;
  if (napi_is_exception_pending(env, &pending) == napi_ok && pending) {
    napi_value error;
    if (napi_get_and_clear_last_exception(env, &error) == napi_ok) napi_fatal_exception(env, error);
  }
  if (scope) napi_close_callback_scope(env, scope);
  if (handles) napi_close_handle_scope(env, handles);
  return ran;
}

// Arms the timer for the next timed block and lets the loop go when idle.
void Rearm(LoopHost* host) {
  dispatch_time_t next = qrb_main_queue_next_deadline();
  if (next == 0) {
    uv_async_send(&host->wake);
    return;
  }
  uv_unref(as_handle(&host->wake));
  if (next == DISPATCH_TIME_FOREVER) {
    uv_timer_stop(&host->timer);
    return;
  }
  mach_timebase_info_data_t tb{};
  mach_timebase_info(&tb);
  uint64_t now = mach_absolute_time();
  uint64_t ticks = next > now ? next - now : 0;
  uint64_t ms = (static_cast<unsigned __int128>(ticks) * tb.numer / tb.denom + 999999) / 1000000;
  uv_update_time(host->loop);
  uv_timer_start(&host->timer, [](uv_timer_t* t) { Drain(from(as_handle(t))); }, ms, 0);
}

void Drain(LoopHost* host) {
  // Only the blocks due now: blocks they post run on the next turn.
  for (size_t due = qrb_main_queue_due_count(); due > 0; --due) {
    if (!RunOneBlock(host)) break;
  }
  Rearm(host);
}

void Closed(uv_handle_t* handle) {
  LoopHost* host = from(handle);
  if (--host->open_handles > 0) return;
  if (host->cleanup) napi_remove_async_cleanup_hook(host->cleanup);
  delete host;
}

void CloseHandles(LoopHost* host) {
  napi_async_destroy(host->env, host->async_context);
  uv_close(as_handle(&host->wake), Closed);
  uv_close(as_handle(&host->timer), Closed);
  uv_close(as_handle(&host->check), Closed);
}

void Teardown(napi_async_cleanup_hook_handle, void* data) {
  auto* host = static_cast<LoopHost*>(data);
  qrb_main_queue_detach(&host->queue_host);
  CloseHandles(host);
}

// Only the loop thread may hold the loop open, so blocks other threads queue
// are noticed on the loop thread: at the end of every loop turn (the check
// handle) and, for a loop that ended without a turn, at process 'beforeExit'.
napi_value BeforeExit(napi_env env, napi_callback_info info) {
  void* data = nullptr;
  napi_get_cb_info(env, info, nullptr, nullptr, nullptr, &data);
  auto* host = static_cast<LoopHost*>(data);
  if (qrb_main_queue_has_host() && qrb_main_queue_pending() > 0) {
    uv_ref(as_handle(&host->wake));
    uv_async_send(&host->wake);
  }
  return nullptr;
}

// process.on(event, a function calling `callback` with `data`).
napi_status ListenToProcess(napi_env env, const char* event, const char* name, napi_callback callback, void* data) {
  napi_value global, process, on, eventName, listener, ignored;
  napi_status status = napi_get_global(env, &global);
  if (status == napi_ok) status = napi_get_named_property(env, global, "process", &process);
  if (status == napi_ok) status = napi_get_named_property(env, process, "on", &on);
  if (status == napi_ok) status = napi_create_string_utf8(env, event, NAPI_AUTO_LENGTH, &eventName);
  if (status == napi_ok) status = napi_create_function(env, name, NAPI_AUTO_LENGTH, callback, data, &listener);
  napi_value args[] = {eventName, listener};
  if (status == napi_ok) status = napi_call_function(env, process, on, 2, args, &ignored);
  return status;
}

napi_status WatchBeforeExit(LoopHost* host) {
  return ListenToProcess(host->env, "beforeExit", "qrbMainQueueBeforeExit", BeforeExit, host);
}

struct ExitListener {
  void (*run)(void*);
  void* data;
};

napi_value RunExitListener(napi_env env, napi_callback_info info) {
  void* data = nullptr;
  napi_get_cb_info(env, info, nullptr, nullptr, nullptr, &data);
  auto* listener = static_cast<ExitListener*>(data);
  listener->run(listener->data);
  return nullptr;
}

template <typename Handle>
void Adopt(LoopHost* host, Handle* handle) {
  handle->data = host;
  ++host->open_handles;
}

}  // namespace

void KeepLoaded(const void* address) {
  Dl_info info;
  if (dladdr(address, &info) != 0 && info.dli_fname != nullptr)
    dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

bool InMainEnvironment(napi_env env) {
  uv_loop_t* loop = nullptr;
  return napi_get_uv_event_loop(env, &loop) == napi_ok && loop == uv_default_loop();
}

napi_status OnProcessExit(napi_env env, void (*run)(void*), void* data) {
  auto* listener = new ExitListener{run, data};
  napi_status status = ListenToProcess(env, "exit", "qrbProcessExit", RunExitListener, listener);
  if (status == napi_ok)
    status = napi_add_env_cleanup_hook(env, [](void* d) { delete static_cast<ExitListener*>(d); }, listener);
  else
    delete listener;
  return status;
}

napi_status Register(napi_env env) {
  uv_loop_t* loop = nullptr;
  napi_status status = napi_get_uv_event_loop(env, &loop);
  if (status != napi_ok) return status;
  // The main queue belongs to the main thread, whose loop is the default one.
  if (loop != uv_default_loop() || qrb_main_queue_has_host()) return napi_ok;

  auto* host = new LoopHost;
  host->env = env;
  host->loop = loop;
  host->thread = pthread_self();
  napi_value name;
  status = napi_create_string_utf8(env, "qrb main queue", NAPI_AUTO_LENGTH, &name);
  if (status == napi_ok) status = napi_async_init(env, nullptr, name, &host->async_context);
  if (status != napi_ok) {
    delete host;
    return status;
  }

  uv_async_init(loop, &host->wake, [](uv_async_t* a) { Drain(from(as_handle(a))); });
  Adopt(host, &host->wake);
  uv_unref(as_handle(&host->wake));
  uv_timer_init(loop, &host->timer);
  Adopt(host, &host->timer);
  uv_check_init(loop, &host->check);
  Adopt(host, &host->check);
  uv_check_start(&host->check, [](uv_check_t* c) {
    if (qrb_main_queue_pending() > 0) uv_ref(as_handle(&from(as_handle(c))->wake));
  });
  uv_unref(as_handle(&host->check));

  host->queue_host.wake = Wake;
  host->queue_host.context = host;
  if (!qrb_main_queue_attach(&host->queue_host)) {
    CloseHandles(host);  // another host took the queue meanwhile
    return napi_ok;
  }
  status = napi_add_async_cleanup_hook(env, Teardown, host, &host->cleanup);
  return status == napi_ok ? WatchBeforeExit(host) : status;
}

}  // namespace qrb::node_host
