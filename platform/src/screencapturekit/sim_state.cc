// Test controls of the ScreenCaptureKit stand-in that are not about one stream.
#include "sim_state.h"

#include <ScreenCaptureKit/ScreenCaptureKit.hpp>
#include <dispatch/dispatch.h>

#include <array>
#include <deque>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace qrb::sck {

// Steps whose completions can be held.
constexpr int kSteps = int(sim::screencapturekit::Step::kScreenshot) + 1;
namespace {

using sim::screencapturekit::Step;

struct State {
  std::mutex mutex;
  std::optional<ContentFailure> contentFailure;
  std::optional<bool> addOutputFailure;
  bool startFailure = false, updateFailure = false;
  bool held[kSteps] = {};
  std::vector<std::function<void()>> waiting[kSteps];
  std::deque<long> statuses;
  std::map<uint32_t, std::array<uint8_t, 4>> colors;
};

State& S() {
  static State* s = new State();  // outlives every stream thread
  return *s;
}

void RunOnLayerThread(std::function<void()> work) {
  dispatch_async(dispatch_get_global_queue(QOS_CLASS_DEFAULT, 0), std::move(work));
}

}  // namespace

NS::Error* MakeError(long code, const std::string& description) {
  NS::String* domain = NS::String::alloc()->init(SC::StreamErrorDomain, NS::UTF8StringEncoding);
  NS::String* text = NS::String::alloc()->init(description.c_str(), NS::UTF8StringEncoding);
  NS::Error* error = NS::Error::alloc()->init(domain, code, text);
  domain->release();
  text->release();
  return error;
}

void RunOrHold(Step step, std::function<void()> work) {
  {
    std::lock_guard lock(S().mutex);
    if (S().held[int(step)]) {
      S().waiting[int(step)].push_back(std::move(work));
      return;
    }
  }
  RunOnLayerThread(std::move(work));
}

std::optional<ContentFailure> TakeContentFailure() {
  std::lock_guard lock(S().mutex);
  return std::exchange(S().contentFailure, std::nullopt);
}

std::optional<bool> TakeAddOutputFailure() {
  std::lock_guard lock(S().mutex);
  return std::exchange(S().addOutputFailure, std::nullopt);
}

bool TakeStartFailure() {
  std::lock_guard lock(S().mutex);
  return std::exchange(S().startFailure, false);
}

bool TakeUpdateFailure() {
  std::lock_guard lock(S().mutex);
  return std::exchange(S().updateFailure, false);
}

long NextFrameStatus() {
  std::lock_guard lock(S().mutex);
  if (S().statuses.empty()) return SC::FrameStatusComplete;
  long s = S().statuses.front();
  S().statuses.pop_front();
  return s;
}

void SourceColor(uint32_t sourceId, uint8_t out[4]) {
  std::lock_guard lock(S().mutex);
  auto it = S().colors.find(sourceId);
  if (it != S().colors.end()) {
    for (int i = 0; i < 4; ++i) out[i] = it->second[i];
    return;
  }
  out[0] = uint8_t(sourceId * 37);
  out[1] = 0x80;
  out[2] = 0x40;
  out[3] = 0xff;
}

}  // namespace qrb::sck

namespace qrb::sim::screencapturekit {

using sck::S;

void FailNextContentLookup(long code, const std::string& description) {
  std::lock_guard lock(S().mutex);
  S().contentFailure = sck::ContentFailure{code, description};
}

void FailNextAddOutput(bool withError) {
  std::lock_guard lock(S().mutex);
  S().addOutputFailure = withError;
}

void FailNextStart() {
  std::lock_guard lock(S().mutex);
  S().startFailure = true;
}

void FailNextUpdate() {
  std::lock_guard lock(S().mutex);
  S().updateFailure = true;
}

void Hold(Step step) {
  std::lock_guard lock(S().mutex);
  S().held[int(step)] = true;
}

void ReleaseHeld(Step step) {
  std::vector<std::function<void()>> work;
  {
    std::lock_guard lock(S().mutex);
    S().held[int(step)] = false;
    work.swap(S().waiting[int(step)]);
  }
  for (auto& w : work) sck::RunOnLayerThread(std::move(w));
}

size_t HeldCount(Step step) {
  std::lock_guard lock(S().mutex);
  return S().waiting[int(step)].size();
}

void QueueFrameStatuses(const std::vector<long>& statuses) {
  std::lock_guard lock(S().mutex);
  S().statuses.insert(S().statuses.end(), statuses.begin(), statuses.end());
}

void SetSourceColor(uint32_t sourceId, const uint8_t bgra[4]) {
  std::lock_guard lock(S().mutex);
  S().colors[sourceId] = {bgra[0], bgra[1], bgra[2], bgra[3]};
}

void Reset() {
  for (int step = 0; step < sck::kSteps; ++step) ReleaseHeld(Step(step));
  sck::ResetScreenshots();
  std::lock_guard lock(S().mutex);
  S().contentFailure.reset();
  S().addOutputFailure.reset();
  S().startFailure = S().updateFailure = false;
  S().statuses.clear();
  S().colors.clear();
}

}  // namespace qrb::sim::screencapturekit
