#include "fence_holds.h"

#include <pthread/pthread.h>
#include <sim/cgl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace qrb::cgl {
namespace {

struct Holds {
  std::mutex mutex;
  std::condition_variable released;
  std::string thread;           // whose waits are held; empty: none
  uint32_t to_take = 0;         // fences still to be taken into the hold
  std::vector<GLsync> held;
  uint64_t held_waits = 0;
};

Holds& State() {
  static auto* holds = new Holds;
  return *holds;
}

bool OnHeldThread(const Holds& h) {
  char name[64] = {};
  qrb_pthread_getname_np(pthread_self(), name, sizeof name);
  return h.thread == name;
}

bool IsHeld(const Holds& h, GLsync sync) { return std::find(h.held.begin(), h.held.end(), sync) != h.held.end(); }

}  // namespace

bool HoldsWait(GLsync sync) {
  Holds& h = State();
  std::lock_guard<std::mutex> hold(h.mutex);
  if (h.thread.empty() || !OnHeldThread(h)) return false;
  if (!IsHeld(h, sync)) {
    if (h.to_take == 0) return false;
    --h.to_take;
    h.held.push_back(sync);
  }
  ++h.held_waits;
  return true;
}

bool StillHeldAfter(GLsync sync, GLuint64 timeout_ns) {
  constexpr GLuint64 kLongest = 3600ull * 1000 * 1000 * 1000;
  Holds& h = State();
  std::unique_lock<std::mutex> hold(h.mutex);
  h.released.wait_for(hold, std::chrono::nanoseconds(std::min(timeout_ns, kLongest)), [&] { return !IsHeld(h, sync); });
  return IsHeld(h, sync);
}

}  // namespace qrb::cgl

extern "C" {

void qrb_sim_cgl_hold_fences(const char* thread, uint32_t count) {
  qrb::cgl::Holds& h = qrb::cgl::State();
  std::lock_guard<std::mutex> hold(h.mutex);
  h.thread = thread ? thread : "";
  h.to_take = count;
  h.held.clear();
  h.held_waits = 0;
}

void qrb_sim_cgl_release_fences(void) {
  qrb::cgl::Holds& h = qrb::cgl::State();
  {
    std::lock_guard<std::mutex> hold(h.mutex);
    h.thread.clear();
    h.to_take = 0;
    h.held.clear();
  }
  h.released.notify_all();
}

uint32_t qrb_sim_cgl_held_fence_count(void) {
  qrb::cgl::Holds& h = qrb::cgl::State();
  std::lock_guard<std::mutex> hold(h.mutex);
  return static_cast<uint32_t>(h.held.size());
}

uint64_t qrb_sim_cgl_held_wait_count(void) {
  qrb::cgl::Holds& h = qrb::cgl::State();
  std::lock_guard<std::mutex> hold(h.mutex);
  return h.held_waits;
}

}  // extern "C"
