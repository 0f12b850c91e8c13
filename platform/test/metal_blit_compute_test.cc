// Blit copies and fills, compute dispatch, and the failures of both.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "metal_test_support.h"

namespace {

using namespace metal;
using metal_test::MetalTest;
using metal_test::Owned;

// Records each thread's ids: buffer 0 = one record of 4 uints per thread of
// a width x height grid, buffer 1 = the width.
void RecordKernel(const thread_position& t, const arguments& args) {
  uint width = args.constant<uint>(1);
  uint3 g = t.thread_position_in_grid;
  uint* out = args.device_pointer<uint>(0, (g.y * width + g.x + 1) * 4) + (g.y * width + g.x) * 4;
  std::atomic_ref<uint>(out[0]).fetch_add(1);
  out[1] = t.threadgroup_position_in_grid.x * t.threads_per_threadgroup.x + t.thread_position_in_threadgroup.x;
  out[2] = t.threadgroup_position_in_grid.y * t.threads_per_threadgroup.y + t.thread_position_in_threadgroup.y;
  out[3] = t.threads_per_grid.x * 1000 + t.threads_per_grid.y;
}

// Writes texture 0 from its coordinates: texel (x, y) = (x / 255, y / 255, 0, 1).
void GradientKernel(const thread_position& t, const arguments& args) {
  auto out = args.texture<float, access::write>(0);
  uint2 g = t.thread_position_in_grid.xy();
  out.write(float4(g.x / 255.0f, g.y / 255.0f, 0.0f, 1.0f), g);
}

// Records each thread's every id: buffer 0 = one record of kIds uints per
// thread of the grid, x fastest, then y, then z.
constexpr uint kIds = 10;
void IdsKernel(const thread_position& t, const arguments& args) {
  const uint3 g = t.thread_position_in_grid, n = t.threads_per_grid;
  const uint index = (g.z * n.y + g.y) * n.x + g.x;
  uint* out = args.device_pointer<uint>(0, (index + 1) * kIds) + index * kIds;
  std::atomic_ref<uint>(out[0]).fetch_add(1);
  const uint3 ids[] = {g, t.threadgroup_position_in_grid, t.thread_position_in_threadgroup};
  for (uint i = 0; i < 3; ++i) {
    out[1 + i * 3] = ids[i].x;
    out[2 + i * 3] = ids[i].y;
    out[3 + i * 3] = ids[i].z;
  }
}

const MTL::ShaderRegistration kRegistrations[] = {
    MTL::RegisterKernelFunction("bc_record", RecordKernel),
    MTL::RegisterKernelFunction("bc_gradient", GradientKernel),
    MTL::RegisterKernelFunction("bc_ids_called", IdsKernel),
    MTL::RegisterKernelFunction<IdsKernel>("bc_ids_inlined"),
};

const char* kSource = R"(
kernel void bc_record(device uint4* out [[buffer(0)]], constant uint& width [[buffer(1)]]) {}
kernel void bc_gradient(texture2d<float, access::write> out [[texture(0)]]) {}
kernel void bc_ids_called(device uint* out [[buffer(0)]]) {}
kernel void bc_ids_inlined(device uint* out [[buffer(0)]]) {}
)";

class MetalBlitCompute : public MetalTest {
 protected:
  MTL::Texture* Numbered(MTL::PixelFormat format, NS::UInteger w, NS::UInteger h) {
    MTL::Texture* t = NewTexture(format, w, h);
    NS::UInteger row = w * MTL::PixelFormatBytesPerPixel(format);
    std::vector<std::uint8_t> bytes(row * h);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
    t->replaceRegion(MTL::Region::Make2D(0, 0, w, h), 0, bytes.data(), row);
    return t;
  }
  // Dispatches `size` threads, or `size` groups when `groups`, and ends the encoder.
  static void EndWithDispatch(MTL::ComputeCommandEncoder* enc, bool groups, MTL::Size size, MTL::Size group) {
    if (groups) {
      enc->dispatchThreadgroups(size, group);
    } else {
      enc->dispatchThreads(size, group);
    }
    enc->endEncoding();
  }
  void ExpectStatus(MTL::CommandBuffer* cb, MTL::CommandBufferStatus status) {
    CommitAndWait(cb);
    EXPECT_EQ(cb->status(), status) << (cb->error() ? cb->error()->localizedDescription()->utf8String() : "");
  }
};

TEST_F(MetalBlitCompute, CopiesRegionsBetweenTexturesAndBuffers) {
  Owned<MTL::Texture> source(Numbered(MTL::PixelFormatBGRA8Unorm, 8, 6));
  Owned<MTL::Texture> dest(NewTexture(MTL::PixelFormatBGRA8Unorm, 4, 4));
  Owned<MTL::Buffer> buffer(device_->newBuffer(64 * 3, MTL::ResourceStorageModeShared));
  Owned<MTL::Texture> back(NewTexture(MTL::PixelFormatBGRA8Unorm, 3, 3));
  auto* cb = queue_->commandBuffer();
  auto* blit = cb->blitCommandEncoder();
  // 3x2 from (2, 1) of the source to (1, 2) of dest.
  blit->copyFromTexture(source.get(), 0, 0, MTL::Origin(2, 1, 0), MTL::Size(3, 2, 1), dest.get(), 0, 0,
                        MTL::Origin(1, 2, 0));
  // 3x3 from (4, 3) into the buffer at offset 16 with 64-byte rows, then back into a texture.
  blit->copyFromTexture(source.get(), 0, 0, MTL::Origin(4, 3, 0), MTL::Size(3, 3, 1), buffer.get(), 16, 64, 0);
  blit->copyFromBuffer(buffer.get(), 16, 64, 0, MTL::Size(3, 3, 1), back.get(), 0, 0, MTL::Origin(0, 0, 0));
  blit->endEncoding();
  ExpectStatus(cb, MTL::CommandBufferStatusCompleted);

  std::vector<std::uint8_t> src = Bytes(source.get()), d = Bytes(dest.get()), b = Bytes(back.get());
  auto srcPixel = [&](int x, int y) { return std::vector<std::uint8_t>(&src[(y * 8 + x) * 4], &src[(y * 8 + x) * 4 + 4]); };
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      std::vector<std::uint8_t> got(&d[(y * 4 + x) * 4], &d[(y * 4 + x) * 4 + 4]);
      bool copied = x >= 1 && x < 4 && y >= 2 && y < 4;
      EXPECT_EQ(got, copied ? srcPixel(x - 1 + 2, y - 2 + 1) : std::vector<std::uint8_t>(4, 0)) << x << "," << y;
    }
  }
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x)
      EXPECT_EQ(std::vector<std::uint8_t>(&b[(y * 3 + x) * 4], &b[(y * 3 + x) * 4 + 4]), srcPixel(4 + x, 3 + y));
  EXPECT_EQ(static_cast<std::uint8_t*>(buffer->contents())[15], 0) << "bytes before the offset stay";
}

// Frame-sized copies: whole textures (one block) and rows padded in a
// buffer (more than 4 MB, streamed row by row) land byte for byte, and the
// padding between the rows stays as it was.
TEST_F(MetalBlitCompute, FrameSizedCopiesAreExact) {
  constexpr NS::UInteger kW = 1100, kH = 1000, kRow = kW * 4, kStride = kRow + 64;
  Owned<MTL::Texture> source(Numbered(MTL::PixelFormatBGRA8Unorm, kW, kH));
  Owned<MTL::Texture> whole(NewTexture(MTL::PixelFormatBGRA8Unorm, kW, kH));
  Owned<MTL::Texture> back(NewTexture(MTL::PixelFormatBGRA8Unorm, kW, kH));
  Owned<MTL::Buffer> padded(device_->newBuffer(kStride * kH, MTL::ResourceStorageModeShared));
  std::memset(padded->contents(), 0xA5, padded->length());
  auto* cb = queue_->commandBuffer();
  auto* blit = cb->blitCommandEncoder();
  blit->copyFromTexture(source.get(), whole.get());
  blit->copyFromTexture(source.get(), 0, 0, MTL::Origin(), MTL::Size(kW, kH, 1), padded.get(), 0, kStride, 0);
  blit->copyFromBuffer(padded.get(), 0, kStride, 0, MTL::Size(kW, kH, 1), back.get(), 0, 0, MTL::Origin());
  blit->endEncoding();
  ExpectStatus(cb, MTL::CommandBufferStatusCompleted);

  const std::vector<std::uint8_t> src = Bytes(source.get());
  EXPECT_TRUE(Bytes(whole.get()) == src) << "whole texture copy";
  EXPECT_TRUE(Bytes(back.get()) == src) << "padded rows and back";
  std::vector<std::uint8_t> expected(kStride * kH, 0xA5);
  for (NS::UInteger y = 0; y < kH; ++y) std::memcpy(&expected[y * kStride], &src[y * kRow], kRow);
  const auto* got = static_cast<const std::uint8_t*>(padded->contents());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), got)) << "rows and padding of the buffer";
}

TEST_F(MetalBlitCompute, CopiesOutsideTheirResourcesFailTheBuffer) {
  Owned<MTL::Texture> source(Numbered(MTL::PixelFormatBGRA8Unorm, 4, 4));
  Owned<MTL::Texture> dest(NewTexture(MTL::PixelFormatBGRA8Unorm, 4, 4));
  Owned<MTL::Texture> narrow(NewTexture(MTL::PixelFormatR8Unorm, 4, 4));
  Owned<MTL::Buffer> buffer(device_->newBuffer(32, MTL::ResourceStorageModeShared));
  struct Case {
    const char* name;
    std::function<void(MTL::BlitCommandEncoder*)> encode;
  } cases[] = {
      {"source region past the edge",
       [&](auto* b) { b->copyFromTexture(source.get(), 0, 0, MTL::Origin(2, 0, 0), MTL::Size(3, 1, 1), dest.get(), 0, 0, MTL::Origin()); }},
      {"destination past the edge",
       [&](auto* b) { b->copyFromTexture(source.get(), 0, 0, MTL::Origin(), MTL::Size(2, 2, 1), dest.get(), 0, 0, MTL::Origin(3, 3, 0)); }},
      {"formats of different sizes", [&](auto* b) { b->copyFromTexture(source.get(), narrow.get()); }},
      {"buffer too small", [&](auto* b) { b->copyFromTexture(source.get(), 0, 0, MTL::Origin(), MTL::Size(4, 4, 1), buffer.get(), 0, 16, 0); }},
      {"fill past the end", [&](auto* b) { b->fillBuffer(buffer.get(), NS::Range::Make(30, 3), 1); }},
      {"huge stride", [&](auto* b) { b->copyFromBuffer(buffer.get(), 0, ~NS::UInteger(0) / 2, 0, MTL::Size(1, 3, 1), dest.get(), 0, 0, MTL::Origin()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* cb = queue_->commandBuffer();
    auto* blit = cb->blitCommandEncoder();
    c.encode(blit);
    blit->endEncoding();
    ExpectStatus(cb, MTL::CommandBufferStatusError);
    ASSERT_NE(cb->error(), nullptr);
    EXPECT_EQ(cb->error()->code(), MTL::CommandBufferErrorInvalidResource);
  }
  EXPECT_EQ(Bytes(dest.get()), std::vector<std::uint8_t>(64, 0));
}

// dispatchThreads runs exactly the grid, partial edge groups included;
// dispatchThreadgroups runs whole groups.
TEST_F(MetalBlitCompute, DispatchCoversTheGridExactly) {
  Owned<MTL::ComputePipelineState> pipeline(ComputePipeline(kSource, "bc_record"));
  struct Case {
    const char* name;
    bool groups;
    MTL::Size size, group;
    uint width, height;
  } cases[] = {
      {"non-uniform threads", false, MTL::Size(37, 23, 1), MTL::Size(16, 8, 1), 37, 23},
      {"single thread", false, MTL::Size(1, 1, 1), MTL::Size(1, 1, 1), 1, 1},
      {"whole threadgroups", true, MTL::Size(3, 2, 1), MTL::Size(16, 8, 1), 48, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint slack = 4;  // an extra row and column that must stay untouched
    uint width = c.width + slack;
    Owned<MTL::Buffer> out(device_->newBuffer(width * (c.height + slack) * 16, MTL::ResourceStorageModeShared));
    auto* cb = queue_->commandBuffer();
    auto* enc = cb->computeCommandEncoder();
    enc->setComputePipelineState(pipeline.get());
    enc->setBuffer(out.get(), 0, 0);
    enc->setBytes(&width, sizeof width, 1);
    EndWithDispatch(enc, c.groups, c.size, c.group);
    ExpectStatus(cb, MTL::CommandBufferStatusCompleted);
    const auto* r = static_cast<const uint*>(out->contents());
    for (uint y = 0; y < c.height + slack; ++y) {
      for (uint x = 0; x < width; ++x) {
        const uint* rec = r + (y * width + x) * 4;
        bool inGrid = x < c.width && y < c.height;
        ASSERT_EQ(rec[0], inGrid ? 1u : 0u) << x << "," << y;
        if (!inGrid) continue;
        ASSERT_EQ(rec[1], x);
        ASSERT_EQ(rec[2], y);
        ASSERT_EQ(rec[3], c.width * 1000 + c.height);
      }
    }
  }
}

// A kernel called through its pointer and one inlined into its row loop
// both see, in every thread, the ids the thread's position divided by the
// group size gives: groups that do and do not divide the grid, in all
// three dimensions.
TEST_F(MetalBlitCompute, EveryThreadGetsItsGroupAndPlaceInIt) {
  struct Case {
    const char* name;
    bool groups;
    MTL::Size size, group;
  } cases[] = {
      {"group wider than the grid", false, MTL::Size(5, 3, 1), MTL::Size(8, 4, 1)},
      {"partial edge groups", false, MTL::Size(37, 23, 1), MTL::Size(16, 8, 1)},
      {"one-thread groups", false, MTL::Size(7, 5, 3), MTL::Size(1, 1, 1)},
      {"odd groups in depth", false, MTL::Size(11, 7, 5), MTL::Size(3, 2, 2)},
      {"one row of groups", true, MTL::Size(4, 1, 1), MTL::Size(5, 1, 1)},
      {"whole groups in depth", true, MTL::Size(3, 2, 2), MTL::Size(4, 3, 2)},
  };
  for (const char* function : {"bc_ids_called", "bc_ids_inlined"}) {
    Owned<MTL::ComputePipelineState> pipeline(ComputePipeline(kSource, function));
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(function) + ": " + c.name);
      const MTL::Size grid = c.groups ? MTL::Size(c.size.width * c.group.width, c.size.height * c.group.height,
                                                  c.size.depth * c.group.depth)
                                      : c.size;
      const std::size_t threads = grid.width * grid.height * grid.depth;
      Owned<MTL::Buffer> out(device_->newBuffer(threads * kIds * 4, MTL::ResourceStorageModeShared));
      std::memset(out->contents(), 0, threads * kIds * 4);
      auto* cb = queue_->commandBuffer();
      auto* enc = cb->computeCommandEncoder();
      enc->setComputePipelineState(pipeline.get());
      enc->setBuffer(out.get(), 0, 0);
      EndWithDispatch(enc, c.groups, c.size, c.group);
      ExpectStatus(cb, MTL::CommandBufferStatusCompleted);
      const auto* r = static_cast<const uint*>(out->contents());
      for (uint z = 0; z < grid.depth; ++z) {
        for (uint y = 0; y < grid.height; ++y) {
          for (uint x = 0; x < grid.width; ++x) {
            const uint* rec = r + ((z * grid.height + y) * grid.width + x) * kIds;
            const uint gx = c.group.width, gy = c.group.height, gz = c.group.depth;
            const uint expected[kIds] = {1, x, y, z, x / gx, y / gy, z / gz, x % gx, y % gy, z % gz};
            for (uint i = 0; i < kIds; ++i) ASSERT_EQ(rec[i], expected[i]) << x << "," << y << "," << z << " id " << i;
          }
        }
      }
    }
  }
}

TEST_F(MetalBlitCompute, KernelsWriteTexturesAndReportMissingBindings) {
  Owned<MTL::ComputePipelineState> pipeline(ComputePipeline(kSource, "bc_gradient"));
  Owned<MTL::Texture> target(NewTexture(MTL::PixelFormatRG8Unorm, 5, 3, MTL::TextureUsageShaderWrite));
  auto* cb = queue_->commandBuffer();
  auto* enc = cb->computeCommandEncoder();
  enc->setComputePipelineState(pipeline.get());
  enc->setTexture(target.get(), 0);
  enc->dispatchThreads(MTL::Size(5, 3, 1), MTL::Size(4, 4, 1));
  enc->endEncoding();
  ExpectStatus(cb, MTL::CommandBufferStatusCompleted);
  std::vector<std::uint8_t> px = Bytes(target.get());
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      EXPECT_EQ(px[(y * 5 + x) * 2], x);
      EXPECT_EQ(px[(y * 5 + x) * 2 + 1], y);
    }

  auto* unbound = queue_->commandBuffer();
  enc = unbound->computeCommandEncoder();
  enc->setComputePipelineState(pipeline.get());
  enc->dispatchThreads(MTL::Size(5, 3, 1), MTL::Size(4, 4, 1));
  enc->endEncoding();
  ExpectStatus(unbound, MTL::CommandBufferStatusError);
  ASSERT_NE(unbound->error(), nullptr);
  std::string message = unbound->error()->localizedDescription()->utf8String();
  EXPECT_NE(message.find("bc_gradient"), std::string::npos) << message;
  EXPECT_NE(message.find("texture 0"), std::string::npos) << message;
}

}  // namespace
