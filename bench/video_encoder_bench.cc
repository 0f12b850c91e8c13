// The frame relay's video encoder at 1920x1080, 60 frames per second, for
// 10 seconds of real time: inputs submitted at 60 per second from 16 frames
// of ffmpeg's testsrc2, converted on the GPU, paced and encoded. Reports the
// frame rate reached, inputs dropped and CPU time per frame, against the
// ffmpeg tool encoding the same 16 frames (looped to the same count) with
// libx264 at the preset and settings the session uses for real time.
#include <IOSurface/IOSurface.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

double CpuSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

bool MakeSourceFrames(const std::string& file) {
  std::string command = "ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=60 -frames:v " +
                        std::to_string(kSourceFrames) + " -pix_fmt bgra -f rawvideo " + file;
  return std::system(command.c_str()) == 0;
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
  double wallSeconds = 0, cpuSeconds = 0;
  int submitted = 0, refused = 0;
  EncoderDiagnostics diagnostics;
};

OurRun RunEncoder(const std::vector<IOSurfaceRef>& surfaces) {
  EncoderConfig config{.width = kWidth, .height = kHeight, .fps = kFps, .videoBitrate = kBitrateKbps * 1000,
                       .keyInterval = 2 * kFps, .codecType = kCMVideoCodecType_H264};
  auto encoder = std::make_shared<Encoder>(config);
  OurRun run;
  if (!encoder->ClaimPrepare() || !encoder->Prepare().empty()) return run;
  std::atomic<int> failed{0};
  std::vector<PolledPacket> packets;
  std::string error;
  double cpu0 = CpuSeconds(RUSAGE_SELF), wall0 = Now();
  uint64_t start = NowMicros();
  for (int n = 0; n < kFps * kSeconds; ++n) {
    SubmitRequest r{.surface = surfaces[n % surfaces.size()], .width = kWidth, .height = kHeight, .frameNumber = n,
                    .topDown = true};
    if (encoder->Submit(r, [&failed](std::string e) { failed += !e.empty(); }).empty()) {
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
  encoder->Stop();
  run.wallSeconds = Now() - wall0;
  run.cpuSeconds = CpuSeconds(RUSAGE_SELF) - cpu0;
  run.refused += failed.load();
  run.diagnostics = encoder->Diagnostics();
  if (!encoder->Poll(1, &packets, &error)) std::printf("encoder failed: %s\n", error.c_str());
  return run;
}

// ffmpeg's frames per second and CPU seconds for the same frames.
bool RunFfmpeg(const std::string& file, double* fps, double* cpuSeconds) {
  std::string command = "ffmpeg -v error -stream_loop -1 -f rawvideo -pix_fmt bgra -s 1920x1080 -r 60 -i " + file +
                        " -frames:v " + std::to_string(kFps * kSeconds) + " -c:v libx264 -preset " + kRealTimePreset +
                        " -tune zerolatency -pix_fmt yuv420p -profile:v high -bf 0 -g " + std::to_string(2 * kFps) + " -b:v " +
                        std::to_string(kBitrateKbps) + "k -maxrate " + std::to_string(kBitrateKbps) +
                        "k -bufsize " + std::to_string(kBitrateKbps) + "k -color_range tv -colorspace bt709 -f null -";
  double cpu0 = CpuSeconds(RUSAGE_CHILDREN), wall0 = Now();
  if (std::system(command.c_str()) != 0) return false;
  double wall = Now() - wall0;
  *cpuSeconds = CpuSeconds(RUSAGE_CHILDREN) - cpu0;
  *fps = kFps * kSeconds / wall;
  return true;
}

}  // namespace

int main() {
  std::string file = "/tmp/qrb-encoder-bench-" + std::to_string(getpid()) + ".bgra";
  if (!MakeSourceFrames(file)) {
    std::printf("video_encoder_bench: ffmpeg could not make the source frames\n");
    return 1;
  }
  std::vector<IOSurfaceRef> surfaces = LoadSurfaces(file);
  double conversionMs = ConversionCpuMs(surfaces[0]);
  OurRun ours = RunEncoder(surfaces);
  double ffmpegFps = 0, ffmpegCpu = 0;
  bool ffmpegOk = RunFfmpeg(file, &ffmpegFps, &ffmpegCpu);
  std::remove(file.c_str());
  for (IOSurfaceRef s : surfaces) CFRelease(s);
  const EncoderDiagnostics& d = ours.diagnostics;
  if (d.scheduled == 0 || !ffmpegOk) {
    std::printf("video_encoder_bench: the encoder or ffmpeg did not run\n");
    return 1;
  }
  double frames = static_cast<double>(d.scheduled);
  double ourCpuMs = ours.cpuSeconds * 1000 / frames, ffmpegCpuMs = ffmpegCpu * 1000 / (kFps * kSeconds);
  std::printf("video encoder 1080p60 H.264, real time = libx264 %s + zerolatency, %d s, %ld CPUs\n",
              kRealTimePreset, kSeconds, sysconf(_SC_NPROCESSORS_ONLN));
  std::printf("  encoder: %.1f fps reached (%llu frames in %.2f s), %d inputs submitted, %d refused, "
              "%llu discarded, %llu encoded, max lateness %.1f ms, %.2f ms CPU per frame\n",
              frames / ours.wallSeconds, static_cast<unsigned long long>(d.scheduled), ours.wallSeconds,
              ours.submitted, ours.refused, static_cast<unsigned long long>(d.discardedInput),
              static_cast<unsigned long long>(d.encoded), d.maxLatenessUs / 1000.0, ourCpuMs);
  std::printf("  ffmpeg -c:v libx264 -preset %s: %.1f fps unpaced, %.2f ms CPU per frame\n", kRealTimePreset,
              ffmpegFps, ffmpegCpuMs);
  // The conversions of every submitted input, at the cost measured alone.
  double restMs = ourCpuMs - conversionMs * ours.submitted / frames;
  std::printf("  GPU stand-in: %.2f ms CPU per 1080p conversion, %d conversions\n", conversionMs, ours.submitted);
  bool kept = d.discardedInput == 0 && ours.refused == 0 && d.scheduled + 2 >= kFps * kSeconds;
  std::printf("  CPU per frame ratio ffmpeg/encoder: %.2fx; without the GPU stand-in: ", ffmpegCpuMs / ourCpuMs);
  if (restMs > 0) {
    std::printf("%.2fx (%.2f ms)", ffmpegCpuMs / restMs, restMs);
  } else {
    std::printf("n/a");
  }
  std::printf(" (goal >= 0.95x); real time kept with no input dropped: %s\n", kept ? "yes" : "no");
  if (ffmpegFps < kFps) {
    std::printf("  note: ffmpeg itself ran below %d fps here, so this machine is too busy for 1080p%d now\n", kFps,
                kFps);
  }
  return 0;
}
