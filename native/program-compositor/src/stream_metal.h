// The GPU side of one compositor: device, queue, the program pipeline, a
// sampler and a ring of eight BGRA IOSurfaces rendered into, each wrapped in
// a Metal texture.
#pragma once
#include <IOSurface/IOSurface.h>
#include <Metal/Metal.hpp>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace ProgramCompositor {

inline constexpr int kProgramSurfaceCount = 8;

struct StreamMetalCompositor {
  StreamMetalCompositor();
  ~StreamMetalCompositor();
  StreamMetalCompositor(const StreamMetalCompositor&) = delete;
  StreamMetalCompositor& operator=(const StreamMetalCompositor&) = delete;

  std::condition_variable gpuSlotFreed;
  std::mutex gpuMutex;
  MTL::Device* device = nullptr;
  MTL::CommandQueue* queue = nullptr;
  MTL::RenderPipelineState* pipeline = nullptr;
  MTL::SamplerState* sampler = nullptr;
  std::array<IOSurfaceRef, kProgramSurfaceCount> surfaces{};
  std::array<MTL::Texture*, kProgramSurfaceCount> textures{};
  uint32_t surfaceWidth = 0;
  uint32_t surfaceHeight = 0;
  uint32_t nextSlot = 0;
  std::atomic<uint64_t> outputGenerationCounter{0};
  // Separate objects, so a late completion handler still owns its flag.
  std::array<std::shared_ptr<std::atomic<bool>>, kProgramSurfaceCount> inFlight;

  int InFlightCount() const;
};

// Caller holds gpuMutex. True when device, queue, pipeline, sampler and eight
// surfaces of exactly width x height exist on return.
bool EnsureStreamMetalRuntimeLocked(StreamMetalCompositor& metal, uint32_t width, uint32_t height,
                                    std::string* error);
// Caller holds gpuMutex. Releases the surfaces and textures.
void ResetStreamMetalSurfacesLocked(StreamMetalCompositor& metal);

// A shader-read BGRA texture over plane 0 of a provider's frame; null when
// the surface is not a 'BGRA' surface.
MTL::Texture* NewInputTexture(MTL::Device* device, IOSurfaceRef surface);

}  // namespace ProgramCompositor
