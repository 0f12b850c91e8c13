// The frame relay's video encoder at 1920x1080, 60 frames per second, H.264
// with the session's real-time settings (libx264 "superfast" less its costliest
// analysis, tuned for zero latency, sliced threads), against the ffmpeg tool's libx264 with the same
// preset, tune, threads and rate control on the same 16 frames of
// testsrc2, looped:
//  - encode throughput: the compression session fed '420v' pictures as fast
//    as it takes them, against ffmpeg fed the same NV12 bytes (no
//    conversion on either side): frames per second and CPU time per frame;
//  - real time: the encoder fed BGRA surfaces at 60 per second for 10 s,
//    converted (on the CPU Metal here), paced and encoded: frames per second
//    reached, inputs dropped and CPU time per frame, against ffmpeg
//    converting the same BGRA frames to NV12 itself and encoding them.
#include <IOSurface/IOSurface.h>
#include <VideoToolbox/VideoToolbox.h>
#include <sys/resource.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "encoder.h"
#include "host_clock.h"
#include "metal_objects.h"
#include "relay_shaders.h"
#include "frame_provider/bgra_surface.h"

using namespace FrameRelay;

namespace {

constexpr int kWidth = 1920, kHeight = 1080, kFps = 60, kSeconds = 10, kSourceFrames = 16;
constexpr int kBitrateKbps = 6000;
// What the compression session runs libx264 with when RealTime is set.
constexpr const char* kRealTimePreset = "superfast";
constexpr const char* kRealTimeParams = "scenecut=0:partitions=none:subme=0:aq-mode=0:psy=0:weightp=0";
// The settings the session gives libx264, for the ffmpeg tool, at `preset`
// with the libx264 `params`.
std::string X264Settings(const char* preset, const char* params) {
  const std::string rate = std::to_string(kBitrateKbps) + "k";
  return std::string(" -c:v libx264 -threads 0 -preset ") + preset + " -tune zerolatency -profile:v high -bf 0 -g " +
         std::to_string(2 * kFps) + " -x264-params " + params + " -forced-idr 1 -b:v " + rate + " -maxrate " + rate +
         " -bufsize " + rate + " -color_range tv -colorspace bt709 -pix_fmt nv12";
}
// The neighbours of the real-time preset, to show what it leaves in hand.
constexpr const char* kFasterPreset = "ultrafast";
constexpr const char* kSlowerPreset = "veryfast";

double CpuSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// The source frames as BGRA and, converted by ffmpeg to BT.709 video
// range, as NV12.
bool MakeSourceFrames(const std::string& bgra, const std::string& nv12) {
  std::string source = "ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=60 -frames:v " +
                       std::to_string(kSourceFrames);
  return std::system((source + " -pix_fmt bgra -f rawvideo " + bgra).c_str()) == 0 &&
         std::system((source + " -vf scale=out_color_matrix=bt709:out_range=tv -pix_fmt nv12 -f rawvideo " + nv12)
                         .c_str()) == 0;
}

std::vector<IOSurfaceRef> LoadSurfaces(const std::string& file) {
  std::vector<IOSurfaceRef> surfaces;
  FILE* in = std::fopen(file.c_str(), "rb");
  std::vector<uint8_t> row(kWidth * 4);
  for (int f = 0; in && f < kSourceFrames; ++f) {
    IOSurfaceRef s = qrb::frames::CreateBGRASurface(kWidth, kHeight);
    IOSurfaceLock(s, 0, nullptr);
    auto* base = static_cast<uint8_t*>(IOSurfaceGetBaseAddress(s));
    for (int y = 0; y < kHeight && std::fread(row.data(), 1, row.size(), in) == row.size(); ++y)
      std::copy(row.begin(), row.end(), base + y * IOSurfaceGetBytesPerRow(s));
    IOSurfaceUnlock(s, 0, nullptr);
    surfaces.push_back(s);
  }
  if (in) std::fclose(in);
  return surfaces;
}

// CPU milliseconds of one 1080p conversion by the fitAndConvert kernel alone:
// the share of the encoder's CPU time that the GPU does on the real system.
double ConversionCpuMs(IOSurfaceRef surface) {
  constexpr int kRuns = 30;
  EnsureRelayShadersRegistered();
  MTL::Device* device = MTLCreateSystemDefaultDevice();
  MTL::CommandQueue* queue = device->newCommandQueue();
  NS::Error* error = nullptr;
  MTL::Library* library =
      device->newLibrary(NS::String::string(kConversionShaderSource, NS::UTF8StringEncoding), nullptr, &error);
  MTL::Function* function = library->newFunction(NS::String::string("fitAndConvert", NS::UTF8StringEncoding));
  MTL::ComputePipelineState* pipeline = device->newComputePipelineState(function, &error);
  MTL::Texture* source = NewSourceTexture(device, surface);
  auto plane = [&](MTL::PixelFormat format, int w, int h) {
    MTL::TextureDescriptor* d = MTL::TextureDescriptor::texture2DDescriptor(format, w, h, false);
    d->setUsage(MTL::TextureUsageShaderWrite);
    return device->newTexture(d);
  };
  MTL::Texture* luma = plane(MTL::PixelFormatR8Unorm, kWidth, kHeight);
  MTL::Texture* chroma = plane(MTL::PixelFormatRG8Unorm, kWidth / 2, kHeight / 2);
  Geometry geometry{.origin = {0, 0}, .size = {kWidth, kHeight}, .offset = {0, 0}, .scale = 1, .topDown = 1};
  double cpu0 = CpuSeconds(RUSAGE_SELF);
  for (int i = 0; i < kRuns; ++i) {
    NS::AutoreleasePool* pool = NS::AutoreleasePool::alloc()->init();
    MTL::CommandBuffer* buffer = queue->commandBuffer();
    MTL::ComputeCommandEncoder* encoder = buffer->computeCommandEncoder();
    encoder->setComputePipelineState(pipeline);
    encoder->setTexture(source, 0);
    encoder->setTexture(luma, 1);
    encoder->setTexture(chroma, 2);
    encoder->setBytes(&geometry, sizeof geometry, 0);
    encoder->dispatchThreads(MTL::Size(kWidth / 2, kHeight / 2, 1), MTL::Size(16, 8, 1));
    encoder->endEncoding();
    buffer->commit();
    buffer->waitUntilCompleted();
    pool->drain();
  }
  double ms = (CpuSeconds(RUSAGE_SELF) - cpu0) * 1000 / kRuns;
  for (MTL::Texture* t : {source, luma, chroma}) t->release();
  ReleaseObject(pipeline);
  ReleaseObject(function);
  library->release();
  queue->release();
  device->release();
  return ms;
}

struct OurRun {
  double feedSeconds = 0, cpuSeconds = 0;  // while fed; CPU up to the end of the stop
  int submitted = 0, refused = 0;
  uint64_t fedMaxLatenessUs = 0;
  EncoderDiagnostics diagnostics;
};

OurRun RunEncoder(const std::vector<IOSurfaceRef>& surfaces) {
  EncoderConfig config{.width = kWidth, .height = kHeight, .fps = kFps, .videoBitrate = kBitrateKbps * 1000,
                       .keyInterval = 2 * kFps, .codecType = kCMVideoCodecType_H264};
  auto encoder = std::make_shared<Encoder>(config);
  OurRun run;
  if (!encoder->ClaimPrepare() || !encoder->Prepare().empty()) return run;
  std::atomic<int> failed{0}, completed{0};
  std::vector<PolledPacket> packets;
  std::string error;
  double cpu0 = CpuSeconds(RUSAGE_SELF), wall0 = Now();
  uint64_t start = NowMicros();
  for (int n = 0; n < kFps * kSeconds; ++n) {
    SubmitRequest r{.surface = surfaces[n % surfaces.size()], .width = kWidth, .height = kHeight, .frameNumber = n,
                    .topDown = true};
    auto done = [&failed, &completed](std::string e) {
      failed += !e.empty();
      ++completed;
    };
    if (encoder->Submit(r, done).empty()) {
      ++run.submitted;
    } else {
      ++run.refused;
    }
    encoder->Poll(kMaxQueuedPackets, &packets, &error);
    packets.clear();
    uint64_t next = start + FrameStartUs(n + 1, kFps);
    uint64_t now = NowMicros();
    if (next > now) std::this_thread::sleep_for(std::chrono::microseconds(next - now));
  }
  run.feedSeconds = Now() - wall0;
  // The last conversions land before the stop, as they would in a host that
  // stops after its last frame is in.
  for (int wait = 0; completed.load() < run.submitted && wait < 1000; ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Frames due in the last moments before a stop are handed over late by
  // design (without the wait for late inputs): lateness is read before it.
  run.fedMaxLatenessUs = encoder->Diagnostics().maxLatenessUs;
  encoder->Stop();
  run.cpuSeconds = CpuSeconds(RUSAGE_SELF) - cpu0;
  run.refused += failed.load();
  run.diagnostics = encoder->Diagnostics();
  if (!encoder->Poll(1, &packets, &error)) std::printf("encoder failed: %s\n", error.c_str());
  return run;
}

struct Measured {
  double fps = 0, cpuMsPerFrame = 0;
};

// ffmpeg encoding `frames` frames of the looped raw file in `format`.
bool RunFfmpeg(const std::string& file, const char* format, int frames, Measured* out,
               const char* preset = kRealTimePreset, const char* params = kRealTimeParams) {
  std::string command = "ffmpeg -v error -stream_loop -1 -f rawvideo -pix_fmt " + std::string(format) +
                        " -s 1920x1080 -r 60 -i " + file + " -frames:v " + std::to_string(frames) +
                        X264Settings(preset, params) +
                        (std::string(format) == "bgra" ? " -vf scale=out_color_matrix=bt709:out_range=tv" : "") +
                        " -f null -";
  double cpu0 = CpuSeconds(RUSAGE_CHILDREN), wall0 = Now();
  if (std::system(command.c_str()) != 0) return false;
  double wall = Now() - wall0;
  out->fps = frames / wall;
  out->cpuMsPerFrame = (CpuSeconds(RUSAGE_CHILDREN) - cpu0) * 1000 / frames;
  return true;
}

CFNumberRef Int32Number(int32_t value) { return CFNumberCreate(nullptr, kCFNumberSInt32Type, &value); }

// Frames handed to a session and not yet returned, for the throughput case.
struct InFlight {
  std::mutex mutex;
  std::condition_variable returned;
  int pending = 0, failed = 0;
};

void ThroughputOutput(void* refcon, void*, OSStatus status, VTEncodeInfoFlags, CMSampleBufferRef sample) {
  auto* f = static_cast<InFlight*>(refcon);
  std::lock_guard<std::mutex> lock(f->mutex);
  --f->pending;
  f->failed += status != noErr || !sample;
  f->returned.notify_all();
}

// A compression session with the encoder's settings for 1080p60 H.264.
VTCompressionSessionRef MakeSession(InFlight* inFlight) {
  VTCompressionSessionRef session = nullptr;
  if (VTCompressionSessionCreate(nullptr, kWidth, kHeight, kCMVideoCodecType_H264, nullptr, nullptr, nullptr,
                                 ThroughputOutput, inFlight, &session) != noErr)
    return nullptr;
  auto set = [&](CFStringRef key, CFTypeRef value, bool own) {
    VTSessionSetProperty(session, key, value);
    if (own) CFRelease(value);
  };
  set(kVTCompressionPropertyKey_RealTime, kCFBooleanTrue, false);
  set(kVTCompressionPropertyKey_AllowFrameReordering, kCFBooleanFalse, false);
  set(kVTCompressionPropertyKey_AverageBitRate, Int32Number(kBitrateKbps * 1000), true);
  set(kVTCompressionPropertyKey_ExpectedFrameRate, Int32Number(kFps), true);
  set(kVTCompressionPropertyKey_MaxKeyFrameInterval, Int32Number(2 * kFps), true);
  set(kVTCompressionPropertyKey_ProfileLevel, kVTProfileLevel_H264_High_AutoLevel, false);
  if (VTCompressionSessionPrepareToEncodeFrames(session) != noErr) {
    VTCompressionSessionInvalidate(session);
    CFRelease(session);
    return nullptr;
  }
  return session;
}

// The session's pool buffers holding the NV12 frames of `file`.
std::vector<CVPixelBufferRef> LoadPictures(VTCompressionSessionRef session, const std::string& file) {
  std::vector<CVPixelBufferRef> pictures;
  FILE* in = std::fopen(file.c_str(), "rb");
  for (int f = 0; in && f < kSourceFrames; ++f) {
    CVPixelBufferRef pixel = nullptr;
    if (CVPixelBufferPoolCreatePixelBuffer(nullptr, VTCompressionSessionGetPixelBufferPool(session), &pixel) !=
        kCVReturnSuccess)
      break;
    CVPixelBufferLockBaseAddress(pixel, 0);
    bool read = true;
    for (size_t plane = 0; plane < 2; ++plane) {
      auto* base = static_cast<uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(pixel, plane));
      for (size_t y = 0; y < CVPixelBufferGetHeightOfPlane(pixel, plane); ++y)
        read = read && std::fread(base + y * CVPixelBufferGetBytesPerRowOfPlane(pixel, plane), 1, kWidth, in) == kWidth;
    }
    CVPixelBufferUnlockBaseAddress(pixel, 0);
    pictures.push_back(pixel);
    if (!read) break;
  }
  if (in) std::fclose(in);
  return pictures;
}

// The session encoding `frames` pictures as fast as it returns them, at most
// as many in flight as the encoder lets be pending (12).
bool RunSession(const std::string& nv12, int frames, Measured* out) {
  InFlight inFlight;
  VTCompressionSessionRef session = MakeSession(&inFlight);
  if (!session) return false;
  std::vector<CVPixelBufferRef> pictures = LoadPictures(session, nv12);
  bool ok = pictures.size() == kSourceFrames;
  double cpu0 = CpuSeconds(RUSAGE_SELF), wall0 = Now();
  for (int n = 0; ok && n < frames; ++n) {
    {
      std::unique_lock<std::mutex> lock(inFlight.mutex);
      inFlight.returned.wait(lock, [&] { return inFlight.pending < 12; });
      ++inFlight.pending;
    }
    CMTime pts = CMTimeMake(static_cast<int64_t>(FrameStartUs(n, kFps)), 1000000);
    CMTime duration = CMTimeMake(static_cast<int64_t>(FrameStartUs(n + 1, kFps) - FrameStartUs(n, kFps)), 1000000);
    ok = VTCompressionSessionEncodeFrame(session, pictures[n % pictures.size()], pts, duration, nullptr, nullptr,
                                         nullptr) == noErr;
  }
  ok = VTCompressionSessionCompleteFrames(session, kCMTimeInvalid) == noErr && ok && inFlight.failed == 0;
  double wall = Now() - wall0;
  out->fps = frames / wall;
  out->cpuMsPerFrame = (CpuSeconds(RUSAGE_SELF) - cpu0) * 1000 / frames;
  VTCompressionSessionInvalidate(session);
  CFRelease(session);
  for (CVPixelBufferRef p : pictures) CVPixelBufferRelease(p);
  return ok;
}

}  // namespace

int main() {
  const std::string stem = "/tmp/qrb-encoder-bench-" + std::to_string(getpid());
  const std::string bgra = stem + ".bgra", nv12 = stem + ".nv12";
  const int frames = kFps * kSeconds;
  if (!MakeSourceFrames(bgra, nv12)) {
    std::printf("video_encoder_bench: ffmpeg could not make the source frames\n");
    return 1;
  }
  std::vector<IOSurfaceRef> surfaces = LoadSurfaces(bgra);
  double conversionMs = ConversionCpuMs(surfaces[0]);
  Measured session, ffmpegNv12, ffmpegBgra;
  // The load of a shared machine comes and goes: each side's better of two
  // runs, taken in turn.
  bool ok = true;
  for (int run = 0; ok && run < 2; ++run) {
    Measured a, b;
    ok = RunSession(nv12, frames, &a) && RunFfmpeg(nv12, "nv12", frames, &b);
    if (a.fps > session.fps) session = a;
    if (b.fps > ffmpegNv12.fps) ffmpegNv12 = b;
  }
  OurRun ours = RunEncoder(surfaces);
  ok = RunFfmpeg(bgra, "bgra", frames, &ffmpegBgra) && ok;
  Measured faster, slower;
  ok = RunFfmpeg(nv12, "nv12", frames, &faster, kFasterPreset, "scenecut=0") &&
       RunFfmpeg(nv12, "nv12", frames, &slower, kSlowerPreset, "scenecut=0") && ok;
  std::remove(bgra.c_str());
  std::remove(nv12.c_str());
  for (IOSurfaceRef s : surfaces) CFRelease(s);
  const EncoderDiagnostics& d = ours.diagnostics;
  if (d.scheduled == 0 || !ok) {
    std::printf("video_encoder_bench: the encoder, the session or ffmpeg did not run\n");
    return 1;
  }
  cpu_set_t usable;  // taskset narrows it
  long cpus = sched_getaffinity(0, sizeof usable, &usable) == 0 ? CPU_COUNT(&usable) : sysconf(_SC_NPROCESSORS_ONLN);
  std::printf("video encoder 1080p60 H.264, real time = libx264 %s + %s + zerolatency (sliced threads), %ld CPUs\n",
              kRealTimePreset, kRealTimeParams, cpus);
  std::printf("  encode throughput, %d frames of '420v'/NV12, unpaced, better of two runs:\n", frames);
  std::printf("    session: %.1f fps, %.2f ms CPU per frame\n", session.fps, session.cpuMsPerFrame);
  std::printf("    ffmpeg:  %.1f fps, %.2f ms CPU per frame\n", ffmpegNv12.fps, ffmpegNv12.cpuMsPerFrame);
  std::printf("    ratio session/ffmpeg: fps %.2fx, CPU per frame (ffmpeg/session) %.2fx (goal >= 0.95x)\n",
              session.fps / ffmpegNv12.fps, ffmpegNv12.cpuMsPerFrame / session.cpuMsPerFrame);
  double scheduled = static_cast<double>(d.scheduled);
  double ourCpuMs = ours.cpuSeconds * 1000 / scheduled;
  uint64_t dropped = d.discardedInput + static_cast<uint64_t>(ours.refused);
  bool kept = dropped == 0 && d.scheduled + 2 >= static_cast<uint64_t>(frames);
  std::printf("  real time, BGRA submitted at %d fps for %d s, converted, paced and encoded:\n", kFps, kSeconds);
  std::printf("    encoder: %.1f fps reached (%llu frames in %.2f s, %llu encoded), %d inputs submitted, "
              "%llu dropped (%d refused, %llu discarded), max lateness while fed %.1f ms, %.2f ms CPU per frame\n",
              scheduled / ours.feedSeconds, static_cast<unsigned long long>(d.scheduled), ours.feedSeconds,
              static_cast<unsigned long long>(d.encoded), ours.submitted, static_cast<unsigned long long>(dropped),
              ours.refused, static_cast<unsigned long long>(d.discardedInput), ours.fedMaxLatenessUs / 1000.0,
              ourCpuMs);
  std::printf("    ffmpeg (BGRA in, its own conversion): %.1f fps unpaced, %.2f ms CPU per frame\n", ffmpegBgra.fps,
              ffmpegBgra.cpuMsPerFrame);
  // The conversions of every submitted input, at the cost measured alone:
  // the GPU's work on the real system.
  double restMs = ourCpuMs - conversionMs * ours.submitted / scheduled;
  std::printf("    conversion on the CPU Metal: %.2f ms CPU each, %d conversions; encoder without it %.2f ms\n",
              conversionMs, ours.submitted, restMs);
  std::printf("    ratio CPU per frame ffmpeg/encoder: %.2fx, without the conversion %.2fx (goal >= 0.95x); "
              "real time kept with no input dropped: %s\n",
              ffmpegBgra.cpuMsPerFrame / ourCpuMs, restMs > 0 ? ffmpegBgra.cpuMsPerFrame / restMs : 0.0,
              kept ? "yes" : "no");
  std::printf("  presets (ffmpeg, NV12, unpaced): %s %.1f fps, %s as the session has it %.1f fps, %s %.1f fps; "
              "real time needs %d\n",
              kFasterPreset, faster.fps, kRealTimePreset, ffmpegNv12.fps, kSlowerPreset, slower.fps, kFps);
  if (ffmpegNv12.fps < kFps) {
    std::printf("  note: ffmpeg itself encoded below %d fps here, so this machine is too busy for 1080p%d now\n", kFps,
                kFps);
  }
  return 0;
}
