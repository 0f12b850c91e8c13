// The video source plug-in's core (QRB_BENCH_CPUS=N: the conversion on N CPUs only):
//  1. the direct path's conversion (NV12 to BGRA, one Metal pass on the CPU
//     executor, through its own submit and completion) on one CPU, per frame,
//     of 1080p and 4K at 1:1 against memcpy of its BGRA output (goal <= 3x)
//     and of 4K into a 1080p slot against memcpy of the bytes it reads and
//     writes (goal <= 3x), each also against libswscale converting the same
//     frames on the same CPU (bilinear, full chroma interpolation, accurate
//     rounding; goal: no slower); then the 4K conversion per CPU count
//     against the ffmpeg tool converting the same NV12 frames to BGRA on as
//     many CPUs (goal >= 1x its frames per second; no decoding on either
//     side). The memcpy reads its source from as many frames in turn as the
//     conversion does, so both read memory the caches do not hold;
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

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace {

using namespace qrb::video_source;

constexpr uint32_t kW = 3840, kH = 2160;
constexpr int kFrames = 8;
constexpr int kLoops = 6;

// A conversion: the decoded frame's size and the slot's.
struct Geometry {
  const char* name;
  uint32_t sourceWidth, sourceHeight, targetWidth, targetHeight;
  size_t SourceBytes() const { return size_t{sourceWidth} * sourceHeight * 3 / 2; }
  size_t TargetBytes() const { return size_t{targetWidth} * targetHeight * 4; }
  bool Scaled() const { return sourceWidth != targetWidth || sourceHeight != targetHeight; }
};
constexpr Geometry k1080p{"1080p at 1:1", 1920, 1080, 1920, 1080};
constexpr Geometry k4K{"4K at 1:1", kW, kH, kW, kH};
constexpr Geometry k4KInto1080p{"4K into a 1080p slot", kW, kH, 1920, 1080};

double NowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double Percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(q * (v.size() - 1) + 0.5))];
}

// Single-threaded copies of `bytes`, one per round, reading from enough
// source buffers in turn (64 MB or more) that the caches do not hold the one
// being read, as they do not hold the frame a conversion reads. The rounds
// run between the conversions they are compared with, so that both meet the
// same load of a shared machine.
class CopyRounds {
 public:
  explicit CopyRounds(size_t bytes)
      : from_(std::max<size_t>(2, ((size_t{64} << 20) + bytes - 1) / bytes), std::vector<unsigned char>(bytes, 1)),
        to_(bytes) {}
  void Round() {
    std::vector<unsigned char>& source = from_[times_.size() % from_.size()];
    source[times_.size() % source.size()] = static_cast<unsigned char>(times_.size());
    const double start = NowMs();
    std::memcpy(to_.data(), source.data(), source.size());
    times_.push_back(NowMs() - start);
  }
  double MedianMs() const { return Percentile(times_, 0.5); }

 private:
  std::vector<std::vector<unsigned char>> from_;
  std::vector<unsigned char> to_;
  std::vector<double> times_;
};

int UsableCpus() {
  cpu_set_t set;
  return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

// Milliseconds per conversion (median of every frame converted) through the
// direct path's own submit, completion and publication, with a copy round
// after each frame.
double DirectConversionMs(const std::vector<uint8_t>& frames, const Geometry& g, CopyRounds& copies) {
  Player p;
  SetUpDirectPath(p);
  if (!p.directPipeline) return -1;
  std::vector<CVPixelBufferRef> buffers;
  const size_t lumaBytes = size_t{g.sourceWidth} * g.sourceHeight;
  for (int i = 0; i < kFrames; ++i) {
    const uint8_t* frame = frames.data() + i * g.SourceBytes();
    buffers.push_back(MakeNv12Buffer(g.sourceWidth, g.sourceHeight, frame, frame + lumaBytes));
  }
  p.allocatedWidth = g.targetWidth;
  p.allocatedHeight = g.targetHeight;
  Slot& slot = p.slots[0];
  slot.surface = qrb::frames::CreateBGRASurface(g.targetWidth, g.targetHeight);
  std::vector<double> times;
  for (int n = 0; n < kFrames * kLoops; ++n) {
    if (!p.provider->BeginWriteSurface(slot.surface)) return -1;
    CVPixelBufferRef buffer = CVPixelBufferRetain(buffers[n % kFrames]);
    const double start = NowMs();
    if (!SubmitDirectFrame(p, slot, {.buffer = buffer, .pts = n / 30.0, .rotate = 0, .handled = 1}, 1, true))
      return -1;
    {
      std::unique_lock<std::mutex> hold(p.completionLock);
      p.completionCond.wait(hold, [&] { return p.pendingDirect == 0; });
    }
    times.push_back(NowMs() - start);
    copies.Round();
  }
  p.provider->Clear();
  ReleaseSlots(p, p.slots);
  for (CVPixelBufferRef b : buffers) CVPixelBufferRelease(b);
  if (p.textureCache) CFRelease(p.textureCache);
  TearDownDirectPath(p);
  return Percentile(times, 0.5);
}

// Milliseconds per libswscale conversion of the same frames (the median),
// BT.709 limited range to full-range BGRA, on this thread.
double SwscaleMs(const std::vector<uint8_t>& frames, const Geometry& g) {
  SwsContext* sws = sws_getContext(static_cast<int>(g.sourceWidth), static_cast<int>(g.sourceHeight), AV_PIX_FMT_NV12,
                                   static_cast<int>(g.targetWidth), static_cast<int>(g.targetHeight), AV_PIX_FMT_BGRA,
                                   SWS_BILINEAR | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP | SWS_ACCURATE_RND,
                                   nullptr, nullptr, nullptr);
  if (!sws) return -1;
  const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
  sws_setColorspaceDetails(sws, bt709, 0, bt709, 1, 0, 1 << 16, 1 << 16);
  std::vector<uint8_t> out(g.TargetBytes());
  uint8_t* const target[4] = {out.data(), nullptr, nullptr, nullptr};
  const int targetStride[4] = {static_cast<int>(g.targetWidth * 4), 0, 0, 0};
  const int sourceStride[4] = {static_cast<int>(g.sourceWidth), static_cast<int>(g.sourceWidth), 0, 0};
  std::vector<double> times;
  for (int n = 0; n < kFrames * kLoops; ++n) {
    const uint8_t* frame = frames.data() + (n % kFrames) * g.SourceBytes();
    const uint8_t* const source[4] = {frame, frame + size_t{g.sourceWidth} * g.sourceHeight, nullptr, nullptr};
    const double start = NowMs();
    sws_scale(sws, source, sourceStride, 0, static_cast<int>(g.sourceHeight), target, targetStride);
    times.push_back(NowMs() - start);
  }
  sws_freeContext(sws);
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

// Runs `figures` on the first `cpus` CPUs of the mask, in a child.
template <typename Figures>
bool OnCpus(int cpus, const Figures& figures) {
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    cpu_set_t mask, set;
    sched_getaffinity(0, sizeof mask, &mask);
    CPU_ZERO(&set);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cpus; ++cpu)
      if (CPU_ISSET(cpu, &mask)) CPU_SET(cpu, &set), ++taken;
    sched_setaffinity(0, sizeof set, &set);
    const bool ok = figures();
    std::fflush(stdout);
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One geometry on one CPU: the conversion against memcpy and libswscale.
bool OneCpuFigures(const std::vector<uint8_t>& frames, const Geometry& g) {
  const size_t copied = g.Scaled() ? g.SourceBytes() + g.TargetBytes() : g.TargetBytes();
  CopyRounds copies(copied);
  const double ms = DirectConversionMs(frames, g, copies);
  const double sws = SwscaleMs(frames, g);
  const double copyMs = copies.MedianMs();
  std::printf("direct conversion %s on 1 CPU: %.2f ms/frame; memcpy of the %.1f MB it %s %.2f ms: %.2fx (goal <= 3x); "
              "sws_scale %.2f ms: %.2fx (goal <= 1x)\n",
              g.name, ms, copied / 1e6, g.Scaled() ? "reads and writes" : "writes", copyMs, ms / copyMs, sws,
              ms / sws);
  return ms > 0 && sws > 0;
}

// The 4K conversion on `cpus` CPUs against the ffmpeg tool.
bool ManyCpuFigures(const std::vector<uint8_t>& frames, const std::string& nv12, int cpus) {
  CopyRounds copies(k4K.TargetBytes());
  const double ms = DirectConversionMs(frames, k4K, copies);
  const double fps = FfmpegFps(nv12, cpus);
  const double ours = ms > 0 ? 1000.0 / ms : 0;
  std::printf("direct 4K conversion on %d CPU(s): %.1f ms/frame = %.2fx memcpy of its output; %.1f fps vs ffmpeg "
              "%.1f fps = %.2fx (goal >= 1x)\n",
              cpus, ms, ms / copies.MedianMs(), ours, fps, fps > 0 ? ours / fps : 0);
  return ms > 0;
}

// NV12 frames of moving content at the size, read into memory (and kept in
// `file` for the ffmpeg tool).
std::vector<uint8_t> Nv12Frames(uint32_t width, uint32_t height, const std::string& file) {
  qrb_test::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) +
                    ":rate=30", "-frames:v", std::to_string(kFrames), "-pix_fmt", "nv12", "-f", "rawvideo", file});
  std::ifstream in(file, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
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
  const std::vector<uint8_t> frames = Nv12Frames(kW, kH, nv12);
  const std::vector<uint8_t> frames1080 = Nv12Frames(1920, 1080, dir / "frames1080.nv12");
  if (frames.size() != k4K.SourceBytes() * kFrames || frames1080.size() != k1080p.SourceBytes() * kFrames)
    return std::fprintf(stderr, "no NV12 frames\n"), 1;
  // QRB_BENCH_CPUS=N measures the conversion on N CPUs only (for profiling).
  const char* only = std::getenv("QRB_BENCH_CPUS");
  if (!only || std::atoi(only) == 1) {
    OnCpus(1, [&] {
      return OneCpuFigures(frames1080, k1080p) && OneCpuFigures(frames, k4K) && OneCpuFigures(frames, k4KInto1080p);
    });
  }
  for (int cpus : {1, 2, 4, 8}) {
    if (cpus > UsableCpus() || (only && std::atoi(only) != cpus)) continue;
    OnCpus(cpus, [&] { return ManyCpuFigures(frames, nv12, cpus); });
  }

  const std::string clip = dir / "clip720.mp4";
  qrb_test::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30", "-t", "20", "-pix_fmt", "yuv420p", "-c:v",
                    "libx264", "-preset", "ultrafast", clip});
  QrbTraceEnabled();
  return PlayerFigures(clip, trace + "/" + std::to_string(getpid()) + ".bin") ? 0 : 1;
}
