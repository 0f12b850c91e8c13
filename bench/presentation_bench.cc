// A 1920x1080 provider at 60 frames per second presented on two 60 Hz
// displays for 10 seconds (QRB_BENCH_SECONDS to change it): frames
// presented, skipped, missed and submitted late per display, and the process's
// CPU time per presented frame against a memcpy of one frame measured in the
// same run.
#include <dispatch/main_queue_host.h>
#include <sched.h>
#include <sys/resource.h>
#include <sim/display_clocks.h>
#include <sim/window_server.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "frame_provider/bgra_surface.h"
#include "output_view.h"

namespace {

using namespace OutputView;
using namespace std::chrono_literals;
namespace ws = qrb::sim::window_server;

constexpr uint32_t kW = 1920, kH = 1080;

// Publishes a ring of pre-filled surfaces at 60 frames per second through
// ring writes, as the compositor does; no pixels are written per frame.
void Produce(OstrelFrameProviderState& provider, const std::vector<IOSurfaceRef>& ring, std::atomic<bool>& stop) {
  const auto period = std::chrono::nanoseconds(16666667);
  auto next = std::chrono::steady_clock::now();
  uint64_t generation = 0;
  size_t slot = 0;
  while (!stop.load()) {
    next += period;
    for (size_t tries = 0; tries < ring.size(); ++tries, slot = (slot + 1) % ring.size()) {
      if (!provider.BeginWriteSurface(ring[slot])) continue;
      provider.PublishCompletedWrite(ring[slot], kW, kH, kOstrelPixelFormatBGRA, ++generation, false,
                                     kOstrelHistoryDepth);
      slot = (slot + 1) % ring.size();
      break;
    }
    std::this_thread::sleep_until(next);
  }
}

double ProcessCpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// Milliseconds per memcpy of one frame with the presentation's memory
// traffic: from a ring of six frames into three others, in turn.
double FrameMemcpyMs(size_t bytes) {
  std::vector<std::vector<uint8_t>> from(6, std::vector<uint8_t>(bytes, 1)), to(3, std::vector<uint8_t>(bytes, 0));
  constexpr int kRounds = 60;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRounds; ++i) std::memcpy(to[i % 3].data(), from[i % 6].data(), bytes);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (to[0][0] == 0xEE) std::puts("");  // keeps the copies
  return ms / kRounds;
}

int UsableCpus() {
  cpu_set_t set;
  return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

NativeResult Row(const std::string& id) {
  const NativeResult all = OutputViewCore::Instance().SurfaceDiagnostics();
  for (const NativeResult& row : *all.Find("rows")->rows)
    if (row.Find("id")->string == id) return row;
  return {};
}

double Number(const NativeResult& row, const char* key) {
  const NativeValue* v = row.Find(key);
  return v ? v->number : 0;
}

}  // namespace

int main() {
  const char* secondsText = std::getenv("QRB_BENCH_SECONDS");
  const double seconds = secondsText ? std::max(1.0, std::atof(secondsText)) : 10.0;
  qrb::dispatch::MainQueueRunner runner;
  ws::Reset();
  ws::DisplaySpec builtin;
  builtin.builtin = true;
  ws::AddDisplay(builtin);
  std::vector<CGDirectDisplayID> displays;
  std::vector<NS::Window*> windows;
  for (int i = 0; i < 2; ++i) {
    ws::DisplaySpec spec;
    spec.width = kW;
    spec.height = kH;
    displays.push_back(ws::AddDisplay(spec));
    const CGRect b = CGDisplayBounds(displays.back());
    windows.push_back(ws::CreateWindow(CGRectMake(b.origin.x, 0, kW, kH), "Output"));
  }
  auto provider = OstrelFrameProviderState::Make();
  std::vector<IOSurfaceRef> ring;
  for (int i = 0; i < 6; ++i) {
    ring.push_back(qrb::frames::CreateBGRASurface(kW, kH));
    IOSurfaceLock(ring.back(), 0, nullptr);
    std::memset(IOSurfaceGetBaseAddress(ring.back()), 40 * i, IOSurfaceGetAllocSize(ring.back()));
    IOSurfaceUnlock(ring.back(), 0, nullptr);
  }
  std::atomic<bool> stop{false};
  provider->BeginWriteSurface(ring[0]);
  provider->PublishCompletedWrite(ring[0], kW, kH, kOstrelPixelFormatBGRA, 0, false, kOstrelHistoryDepth);
  OutputViewCore& core = OutputViewCore::Instance();
  for (int i = 0; i < 2; ++i) {
    const std::string id = "display-" + std::to_string(i);
    const FrameProviderBinding binding{.id = id,
                                       .parent = windows[i]->contentView(),
                                       .bounds = [](NS::View* parent) { return parent->bounds(); },
                                       .operatorBounds = {},
                                       .provider = provider,
                                       .physicalDisplayId = displays[i]};
    if (!core.BindFrameProviderSurface(binding).Find("ok")->boolean) {
      std::fprintf(stderr, "binding failed\n");
      return 1;
    }
    core.SetSurfaceVisible(id, true);
  }
  std::thread producer(Produce, std::ref(*provider), std::cref(ring), std::ref(stop));
  runner.RunUntil([] { return false; }, 1s);  // settle on the display links
  const NativeResult start[2] = {Row("display-0"), Row("display-1")};
  const double cpuStart = ProcessCpuMs();
  runner.RunUntil([] { return false; }, std::chrono::milliseconds(int64_t(seconds * 1000)));
  const double cpuMs = ProcessCpuMs() - cpuStart;
  const NativeResult end[2] = {Row("display-0"), Row("display-1")};
  stop = true;
  producer.join();
  double presentedTotal = 0;
  const double expected = seconds * 60;
  for (int i = 0; i < 2; ++i) {
    auto d = [&](const char* key) { return Number(end[i], key) - Number(start[i], key); };
    presentedTotal += d("presented");
    std::printf("presentation display %d (%s): %.0f presented of %.0f refreshes, %.0f skipped, %.0f missed, %.0f late, "
                "%.0f confirmed, %.0f dropped\n",
                i, Row("display-" + std::to_string(i)).Find("presenterMode")->string.c_str(), d("presented"), expected,
                d("skippedGenerations"), d("missed"), d("physicalLateSubmissions"), d("confirmedPresentations"),
                d("discardedDrawables"));
  }
  const double copyMs = FrameMemcpyMs(size_t(qrb::frames::BGRABytesPerRow(kW)) * kH);
  const double cpuPerFrame = cpuMs / std::max(1.0, presentedTotal);
  std::printf("presentation 1920x1080 on two 60 Hz displays for %.0f s on %d CPUs: CPU time %.3f ms per presented "
              "frame, memcpy of one frame %.3f ms, ratio %.2f (goal: 2)\n",
              seconds, UsableCpus(), cpuPerFrame, copyMs, cpuPerFrame / copyMs);
  core.StopAllPresentations();
  runner.RunUntil([&] { return core.RetirementDiagnostics().Find("pending")->number == 0; }, 5s);
  for (IOSurfaceRef s : ring) CFRelease(s);
  return 0;
}
