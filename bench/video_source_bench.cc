// The video source plug-in's core (QRB_BENCH_CPUS=N: the conversion on N CPUs only):
//  1. the direct path's 4K conversion (NV12 to BGRA, one Metal pass on the
//     CPU executor) per frame and CPU count, against memcpy of its 33 MB of
//     BGRA output (goal <= 3x) and against the ffmpeg tool converting the
//     same NV12 frames to BGRA on as many CPUs (goal >= 1x its frames per
//     second; no decoding on either side);
//  2. publish latency of a playing 720p clip from the frame trace: fence
//     done to published (goal p99 <= 1 ms), and render end to fence done
//     (the renderer's GPU time, with any copy back) apart;
//  3. render-thread CPU time while paused and while readers hold every ring
//     slot, as a share of one core (goal < 1 %).
#include <sched.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <thread>
#include <vector>

#include "frame_provider/bgra_surface.h"
#include "../native/video-source/test/nv12_buffer.h"
#include "frame_provider/frame_trace.h"
#include "qrb_test/ffmpeg.h"
#include "qrb_test/temp_dir.h"
#include "video_player.h"

namespace {

using namespace qrb::video_source;

constexpr uint32_t kW = 3840, kH = 2160;
constexpr size_t kNv12Bytes = size_t{kW} * kH * 3 / 2;
constexpr size_t kBgraBytes = size_t{kW} * kH * 4;
constexpr int kFrames = 8;
constexpr int kLoops = 6;

double NowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The best of `rounds` single-threaded copies of `bytes`, in milliseconds.
double MemcpyMs(size_t bytes, int rounds) {
  std::vector<unsigned char> from(bytes, 1), to(bytes);
  double best = 1e30;
  for (int i = 0; i < rounds; ++i) {
    from[i] = static_cast<unsigned char>(i);
    const double start = NowMs();
    std::memcpy(to.data(), from.data(), bytes);
    best = std::min(best, NowMs() - start);
  }
  return to[0] == 0xEE ? best + 1 : best;
}

int UsableCpus() {
  cpu_set_t set;
  return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

double Percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(q * (v.size() - 1) + 0.5))];
}

CVPixelBufferRef Nv12Buffer(const uint8_t* frame) {
  return MakeNv12Buffer(kW, kH, frame, frame + size_t{kW} * kH);
}

// Milliseconds per conversion (median of every frame converted) through the
// direct path's own submit, completion and publication.
double DirectConversionMs(const std::vector<uint8_t>& frames) {
  Player p;
  SetUpDirectPath(p);
  if (!p.directPipeline) return -1;
  std::vector<CVPixelBufferRef> buffers;
  for (int i = 0; i < kFrames; ++i) buffers.push_back(Nv12Buffer(frames.data() + i * kNv12Bytes));
  p.allocatedWidth = kW;
  p.allocatedHeight = kH;
  Slot& slot = p.slots[0];
  slot.surface = qrb::frames::CreateBGRASurface(kW, kH);
  std::vector<double> times;
  for (int n = 0; n < kFrames * kLoops; ++n) {
    if (!p.provider->BeginWriteSurface(slot.surface)) return -1;
    CVPixelBufferRef buffer = CVPixelBufferRetain(buffers[n % kFrames]);
    const double start = NowMs();
    if (!SubmitDirectFrame(p, slot, {.buffer = buffer, .pts = n / 30.0, .rotate = 0, .handled = 1}, 1, true))
      return -1;
    std::unique_lock<std::mutex> hold(p.completionLock);
    p.completionCond.wait(hold, [&] { return p.pendingDirect == 0; });
    times.push_back(NowMs() - start);
  }
  p.provider->Clear();
  ReleaseSlots(p, p.slots);
  for (CVPixelBufferRef b : buffers) CVPixelBufferRelease(b);
  if (p.textureCache) CFRelease(p.textureCache);
  TearDownDirectPath(p);
  return Percentile(times, 0.5);
}

// The ffmpeg tool's frames per second converting the same NV12 frames to BGRA.
double FfmpegFps(const std::string& nv12, int cpus) {
  const std::string threads = std::to_string(cpus);
  const double start = NowMs();
  qrb_test::ProcessResult r = qrb_test::ffmpeg({"-threads", threads, "-filter_threads", threads, "-stream_loop",
                                                std::to_string(kLoops - 1), "-f", "rawvideo", "-pix_fmt", "nv12", "-s",
                                                "3840x2160", "-i", nv12, "-vf", "format=bgra", "-f", "null", "-"});
  const double ms = NowMs() - start;
  return r.status == 0 ? kFrames * kLoops * 1000.0 / ms : -1;
}

// Runs the conversion figures on the first `cpus` CPUs, in a child.
void ConversionOnCpus(const std::vector<uint8_t>& frames, const std::string& nv12, int cpus, double memcpyMs) {
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    cpu_set_t mask, set;
    sched_getaffinity(0, sizeof mask, &mask);
    CPU_ZERO(&set);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cpus; ++cpu)
      if (CPU_ISSET(cpu, &mask)) CPU_SET(cpu, &set), ++taken;
    sched_setaffinity(0, sizeof set, &set);
    const double ms = DirectConversionMs(frames);
    const double fps = FfmpegFps(nv12, cpus);
    const double ours = ms > 0 ? 1000.0 / ms : 0;
    std::printf("direct 4K conversion on %d CPU(s): %.1f ms/frame = %.2fx memcpy (goal <= 3x); %.1f fps vs ffmpeg "
                "%.1f fps = %.2fx (goal >= 1x)\n",
                cpus, ms, ms / memcpyMs, ours, fps, fps > 0 ? ours / fps : 0);
    std::fflush(stdout);
    _exit(ms > 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
}

double ThreadCpuMs(std::thread& thread) {
  clockid_t clock;
  timespec ts{};
  if (pthread_getcpuclockid(thread.native_handle(), &clock) != 0 || clock_gettime(clock, &ts) != 0) return 0;
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// The render thread's share of one core over `ms`.
double RenderShare(Player& p, int ms) {
  const double cpu = ThreadCpuMs(p.renderThread), start = NowMs();
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  return (ThreadCpuMs(p.renderThread) - cpu) / (NowMs() - start);
}

template <typename Check>
bool PollStatus(Player& p, Check check, int ms) {
  for (int waited = 0; waited < ms; waited += 5) {
    if (check(Status(p))) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

void ReportLatency(const std::string& traceFile) {
  std::ifstream in(traceFile, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  if (bytes.size() < kQrbTraceHeaderSize) return;
  uint64_t count = 0;
  std::memcpy(&count, bytes.data(), 8);
  std::map<uint64_t, uint64_t> ended, fenced;
  std::vector<double> publish, gpu;
  for (uint64_t i = 0; i < std::min<uint64_t>(count, kQrbTraceRecordCapacity); ++i) {
    QrbTraceRecord r;
    std::memcpy(&r, bytes.data() + kQrbTraceHeaderSize + i * sizeof r, sizeof r);
    if (r.code == kQrbTraceVideoRenderEnd) ended[r.a] = r.timeNs;
    if (r.code == kQrbTraceVideoSlotFinished) {
      fenced[r.a] = r.timeNs;
      if (ended.count(r.a)) gpu.push_back((r.timeNs - ended[r.a]) / 1e6);
    }
    if (r.code == kQrbTraceVideoSlotPublished && fenced.count(r.a)) publish.push_back((r.timeNs - fenced[r.a]) / 1e6);
  }
  std::printf("publish latency, fence done to published, %zu frames: p50 %.3f ms, p99 %.3f ms (goal p99 <= 1 ms)\n",
              publish.size(), Percentile(publish, 0.5), Percentile(publish, 0.99));
  std::printf("render end to fence done (GPU time with copy back): p50 %.2f ms, p99 %.2f ms\n",
              Percentile(gpu, 0.5), Percentile(gpu, 0.99));
}

// Plays a 720p clip: latency from the trace, then the render thread's CPU
// paused and with every slot held.
bool PlayerFigures(const std::string& clip, const std::string& traceFile) {
  Failure failure{"", 0};
  std::unique_ptr<Player> player = CreatePlayer(true, &failure);
  if (!player) return std::fprintf(stderr, "create: %s\n", failure.message.c_str()), false;
  Player& p = *player;
  bool ok = PollStatus(p, [](const StatusSnapshot& s) { return s.contextReady; }, 30000) &&
            !Load(p, clip, 1280, 720, {}) &&
            PollStatus(p, [](const StatusSnapshot& s) { return s.generation > 0; }, 60000) &&
            !SetProperty(p, "pause", PropertyValue(false));
  if (ok) {
    PollStatus(p, [](const StatusSnapshot&) { return false; }, 4000);
    SetProperty(p, "pause", PropertyValue(true));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ReportLatency(traceFile);
    const double paused = RenderShare(p, 2000);
    SetProperty(p, "pause", PropertyValue(false));
    std::vector<IOSurfaceRef> held;
    for (int waited = 0; held.size() < kRingSize && waited < 30000; waited += 2) {
      Status(p);
      IOSurfaceRef s = p.provider->AcquireSurface(nullptr, nullptr, nullptr);
      if (s && std::find(held.begin(), held.end(), s) == held.end())
        held.push_back(s);
      else if (s)
        p.provider->ReleaseSurface(s, false);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The renders under way when the last slot was taken finish first.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const uint64_t busyBefore = p.busy.load();
    const double blocked = RenderShare(p, 2000);
    std::printf("render thread CPU: paused %.2f %%, every slot held (%zu held, %llu attempts refused) %.2f %% of a "
                "core (goal < 1 %%)\n",
                paused * 100, held.size(), static_cast<unsigned long long>(p.busy.load() - busyBefore), blocked * 100);
    for (IOSurfaceRef s : held) p.provider->ReleaseSurface(s, false);
  }
  DestroyPlayer(std::move(player));
  return ok;
}

}  // namespace

int main() {
  qrb_test::TempDir dir("qrb-video-source-bench");
  const std::string trace = dir / "trace";
  std::filesystem::create_directories(trace);
  std::vector<char> control(kQrbTraceControlSize, 0);
  const uint64_t window[2] = {0, UINT64_MAX / 2};
  std::memcpy(control.data(), window, sizeof window);
  std::ofstream(trace + "/control", std::ios::binary).write(control.data(), control.size());
  setenv(kQrbFrameTraceDirVariable, trace.c_str(), 1);

  const std::string nv12 = dir / "frames.nv12";
  qrb_test::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=3840x2160:rate=30", "-frames:v", std::to_string(kFrames),
                    "-pix_fmt", "nv12", "-f", "rawvideo", nv12});
  std::ifstream in(nv12, std::ios::binary);
  std::vector<uint8_t> frames((std::istreambuf_iterator<char>(in)), {});
  if (frames.size() != kNv12Bytes * kFrames) return std::fprintf(stderr, "no NV12 frames\n"), 1;
  const double memcpyMs = MemcpyMs(kBgraBytes, 20);
  std::printf("memcpy of %zu bytes of BGRA: %.2f ms\n", kBgraBytes, memcpyMs);
  // QRB_BENCH_CPUS=N measures the conversion on N CPUs only (for profiling).
  const char* only = std::getenv("QRB_BENCH_CPUS");
  for (int cpus : {1, 2, 4, 8}) {
    if (cpus > UsableCpus() || (only && std::atoi(only) != cpus)) continue;
    ConversionOnCpus(frames, nv12, cpus, memcpyMs);
  }

  const std::string clip = dir / "clip720.mp4";
  qrb_test::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30", "-t", "20", "-pix_fmt", "yuv420p", "-c:v",
                    "libx264", "-preset", "ultrafast", clip});
  QrbTraceEnabled();
  return PlayerFigures(clip, trace + "/" + std::to_string(getpid()) + ".bin") ? 0 : 1;
}
