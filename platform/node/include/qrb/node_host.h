// The host-loop glue every plug-in links (through qrb_add_node_addon).
//
// Call qrb::node_host::Register(env) from the plug-in's module registration.
// In the process's main Node.js environment the first plug-in to register
// makes the JavaScript thread the main thread (pthread_main_np) and drains the
// main dispatch queue from the event loop: each block runs on the JavaScript
// thread between host calls, inside its own handle scope and callback scope,
// so promises it settles and callbacks it makes behave as in any other
// callback. A JavaScript exception a block leaves pending becomes an uncaught
// exception; so does a C++ exception thrown out of a block, as an Error with
// its what() text (a block that wants the original JavaScript error to reach
// the host catches Napi::Error and calls ThrowAsJavaScriptException()).
// Further registrations (other plug-ins, or the same one loaded again) change
// nothing. A plug-in loaded in a worker thread does not take the main queue.
//
// The loop is kept alive while main-queue blocks are queued (including timed
// ones) and never otherwise. When the environment is torn down, queued
// blocks are dropped without running, blocks posted later are dropped, and
// the loop handles are closed before the environment goes.
#pragma once
#include <node_api.h>

namespace qrb::node_host {

napi_status Register(napi_env env);

// Keeps the plug-in whose code holds `address` loaded until the process
// ends, for a plug-in whose threads may still be returning through its code
// after its last environment has gone (Node.js unloads it then).
void KeepLoaded(const void* address);

// Whether `env` is the process's main environment, whose JavaScript thread
// is the main thread; false in a worker_threads Worker.
bool InMainEnvironment(napi_env env);

// Calls `run(data)` on the JavaScript thread when the environment's process
// emits 'exit', which process.exit() does too, where the main environment
// runs no cleanup hook. For what must not outlive the process (objects the
// system keeps for other processes); a terminated worker emits no 'exit', so
// the cleanup hook stays. `run` may be followed by the cleanup hook; free
// `data` in a cleanup hook added before this call.
napi_status OnProcessExit(napi_env env, void (*run)(void*), void* data);

}  // namespace qrb::node_host
