#include "provider_frames.h"

namespace OutputView {

void SharedTextureReaderLease::Release() {
  if (!surface_) return;
  IOSurfaceRef surface = surface_;
  surface_ = nullptr;
  provider_->ReleaseSurface(surface, true);
}

std::optional<SharedTextureHold> AcquireSharedTexture(std::shared_ptr<OstrelFrameProviderState> provider,
                                                      std::optional<uint64_t> afterGeneration) {
  if (!provider || !provider->Live()) return std::nullopt;
  uint64_t generation = 0;
  uint32_t width = 0, height = 0;
  IOSurfaceRef surface = nullptr;
  // Both acquires consult the read budget, so the release gives a budget hold back.
  if (afterGeneration) {
    surface = provider->AcquireNextSurfaceAfter(*afterGeneration, &generation, &width, &height);
  } else {
    surface = provider->AcquireLatestSurface(&generation, &width, &height, true, nullptr);
  }
  if (!surface) return std::nullopt;
  auto lease = std::make_shared<SharedTextureReaderLease>(provider, surface);
  if (IOSurfaceGetPixelFormat(surface) != kOstrelPixelFormatBGRA) return std::nullopt;
  return SharedTextureHold{.lease = std::move(lease),
                           .generation = generation,
                           .width = width,
                           .height = height,
                           .topDown = provider->TopDown()};
}

std::string FourCharCode(uint32_t code) {
  std::string s;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = char((code >> shift) & 0xff);
    s.push_back(c >= 32 && c < 127 ? c : '?');
  }
  return s;
}

NativeResult DescribeIOSurfaceFrame(OstrelFrameProviderState* provider) {
  if (!provider) return NativeResult::Native(false, "FrameProvider unavailable");
  uint64_t generation = 0;
  uint32_t width = 0, height = 0;
  IOSurfaceRef surface = provider->AcquireLatestSurface(&generation, &width, &height, true, nullptr);
  if (!surface) return NativeResult::Native(false, "FrameProvider frame unavailable");
  NativeResult r = NativeResult::Native(true, "success")
                       .Add("surfaceId", uint32_t(IOSurfaceGetID(surface)))
                       .Add("width", width)
                       .Add("height", height)
                       .Add("generation", double(generation))
                       .Add("pixelFormat", FourCharCode(IOSurfaceGetPixelFormat(surface)));
  provider->ReleaseSurface(surface, true);
  return r;
}

}  // namespace OutputView
