// Planned draws: the planner of a fragment function sees each affine draw's
// attributes as planes over the window, its row function shades exactly the
// covered pixels on no more threads than it asked for, and draws it declines,
// or that are not affine, go through the function's own span loop; streamed
// stores copy what they are given.
#include <mutex>
#include <set>
#include <thread>

#include "metal_test_support.h"

namespace {

using namespace metal;
using metal_test::MetalTest;
using metal_test::Owned;

struct UvOut {
  float4 position;
  float2 uv;
};

// The strip or triangle of the clip positions in buffer 0; uv their x and y.
UvOut PositionsVertex(uint vid, const arguments& args) {
  const float4 p = args.device_pointer<float4>(0, vid + 1)[vid];
  return UvOut{p, float2(p.x / p.w, p.y / p.w)};
}

float4 UvFragment(UvOut in, const arguments&) { return float4(in.uv * 0.25f + 0.5f, 0.0f, 1.0f); }

// What the planner does with the next draws, and what it saw.
struct Planning {
  std::mutex mutex;
  bool accept = true;
  unsigned threads = 0;
  int offered = 0;
  MTL::AffineDraw draw{};
  double planes[3][2] = {};  // at, perX, perY of the two uv attributes
  std::set<std::thread::id> shaders;  // of the last planned draw
} planning;

// Shades a span from the planes the planner kept: the colour UvFragment
// gives, computed from the uv at each pixel centre.
void ShadeFromPlanes(const void* state, const MTL::PlannedSpan& span) {
  const auto& planes = *static_cast<const double(*)[3][2]>(state);
  {
    std::lock_guard lock(planning.mutex);
    planning.shaders.insert(std::this_thread::get_id());
  }
  for (std::int64_t i = 0; i < span.count; ++i) {
    const double x = static_cast<double>(span.x + i), y = static_cast<double>(span.y);
    const float u = static_cast<float>(planes[0][0] + x * planes[1][0] + y * planes[2][0]);
    const float v = static_cast<float>(planes[0][1] + x * planes[1][1] + y * planes[2][1]);
    MTL::detail::StoreBgra8(float4(u * 0.25f + 0.5f, v * 0.25f + 0.5f, 0.0f, 1.0f), span.out + 4 * i);
  }
}

bool PlanFromPlanes(const MTL::AffineDraw& draw, const arguments&, MTL::PlanScratch& scratch, MTL::DrawPlan* plan) {
  std::lock_guard lock(planning.mutex);
  ++planning.offered;
  planning.draw = draw;
  planning.shaders.clear();  // the threads of this draw
  if (!planning.accept) return false;
  auto* planes = scratch.take<double[3][2]>(1);
  for (int i = 0; i < 2; ++i) {
    (*planes)[0][i] = draw.at[i], (*planes)[1][i] = draw.perX[i], (*planes)[2][i] = draw.perY[i];
    planning.planes[0][i] = draw.at[i], planning.planes[1][i] = draw.perX[i], planning.planes[2][i] = draw.perY[i];
  }
  plan->shade = &ShadeFromPlanes;
  plan->state = planes;
  plan->threads = planning.threads;
  return true;
}

const MTL::ShaderRegistration kRegistrations[] = {
    MTL::RegisterVertexFunction("plan_positions", PositionsVertex),
    MTL::RegisterFragmentFunction<UvFragment>("plan_uv", PlanFromPlanes),
    MTL::RegisterFragmentFunction<UvFragment>("plan_uv_unplanned"),
};

const char* kSource = R"(
struct UvOut { float4 position [[position]]; float2 uv; };
vertex UvOut plan_positions(uint vid [[vertex_id]], constant float4* p [[buffer(0)]]) { /* ... */ }
fragment float4 plan_uv(UvOut in [[stage_in]]) { /* ... */ }
fragment float4 plan_uv_unplanned(UvOut in [[stage_in]]) { /* ... */ }
)";

constexpr NS::UInteger kW = 61, kH = 37;

class MetalDrawPlan : public MetalTest {
 protected:
  // The target's bytes after a pass cleared to a colour no draw gives and
  // one draw of `vertices` (a strip of four, or a triangle of three).
  std::vector<std::uint8_t> Draw(const char* fragment, const std::vector<float4>& vertices) {
    Owned<MTL::RenderPipelineState> pipeline(
        RenderPipeline(kSource, "plan_positions", fragment, MTL::PixelFormatBGRA8Unorm));
    Owned<MTL::Texture> target(NewTexture(MTL::PixelFormatBGRA8Unorm, kW, kH));
    auto* pass = MTL::RenderPassDescriptor::renderPassDescriptor();
    pass->colorAttachments()->object(0)->setTexture(target.get());
    pass->colorAttachments()->object(0)->setLoadAction(MTL::LoadActionClear);
    pass->colorAttachments()->object(0)->setClearColor(MTL::ClearColor(0, 0, 1, 0));
    auto* cb = queue_->commandBuffer();
    auto* enc = cb->renderCommandEncoder(pass);
    enc->setRenderPipelineState(pipeline.get());
    enc->setVertexBytes(vertices.data(), vertices.size() * sizeof(float4), 0);
    enc->drawPrimitives(vertices.size() == 4 ? MTL::PrimitiveTypeTriangleStrip : MTL::PrimitiveTypeTriangle, 0,
                        vertices.size());
    enc->endEncoding();
    CommitAndWait(cb);
    EXPECT_EQ(cb->status(), MTL::CommandBufferStatusCompleted);
    std::vector<std::uint8_t> bytes(kW * kH * 4);
    target->getBytes(bytes.data(), kW * 4, MTL::Region(0, 0, kW, kH), 0);
    return bytes;
  }

  void Plan(bool accept, unsigned threads) {
    std::lock_guard lock(planning.mutex);
    planning.accept = accept;
    planning.threads = threads;
    planning.offered = 0;
    planning.shaders.clear();
  }
};

// A quad over part of the target, its corners off the pixel grid.
const std::vector<float4> kQuad = {float4(-0.83f, -0.71f, 0.0f, 1.0f), float4(0.64f, -0.71f, 0.0f, 1.0f),
                                   float4(-0.83f, 0.58f, 0.0f, 1.0f), float4(0.64f, 0.58f, 0.0f, 1.0f)};

// Every channel of a and b within one step, and the same pixels left clear.
void ExpectSamePixels(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); i += 4) {
    const bool clearA = a[i + 3] == 0, clearB = b[i + 3] == 0;
    ASSERT_EQ(clearA, clearB) << "pixel " << (i / 4) % kW << "," << (i / 4) / kW;
    for (int c = 0; c < 3; ++c) ASSERT_LE(std::abs(a[i + c] - b[i + c]), 1) << "pixel " << (i / 4) % kW << "," << (i / 4) / kW;
  }
}

TEST_F(MetalDrawPlan, PlannedQuadShadesTheCoveredPixelsFromItsPlanes) {
  const auto unplanned = Draw("plan_uv_unplanned", kQuad);
  for (unsigned threads : {0u, 1u, 2u}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    Plan(true, threads);
    const auto planned = Draw("plan_uv", kQuad);
    ExpectSamePixels(planned, unplanned);
    std::lock_guard lock(planning.mutex);
    EXPECT_EQ(planning.offered, 2);  // one triangle of the strip at a time
    EXPECT_EQ(planning.draw.x1, kW);
    EXPECT_EQ(planning.draw.y1, kH);
    // uv is the clip position: across the window x/w grows by 2 / width per
    // pixel, y/w falls by 2 / height per row, from the pixel (0, 0) centre
    // (to within the corners' snapping to 1/256 pixel).
    EXPECT_NEAR(planning.planes[0][0], -1.0 + 1.0 / kW, 2e-4);
    EXPECT_NEAR(planning.planes[0][1], 1.0 - 1.0 / kH, 2e-4);
    EXPECT_NEAR(planning.planes[1][0], 2.0 / kW, 2e-5);
    EXPECT_NEAR(planning.planes[2][1], -2.0 / kH, 2e-5);
    EXPECT_NEAR(planning.planes[2][0], 0.0, 1e-12);
    EXPECT_NEAR(planning.planes[1][1], 0.0, 1e-12);
    if (threads) {
      EXPECT_LE(planning.shaders.size(), threads);
    }
  }
}

TEST_F(MetalDrawPlan, DeclinedAndPerspectiveDrawsShadeThroughTheSpanLoop) {
  const auto unplanned = Draw("plan_uv_unplanned", kQuad);
  Plan(false, 0);
  ExpectSamePixels(Draw("plan_uv", kQuad), unplanned);
  {
    std::lock_guard lock(planning.mutex);
    EXPECT_EQ(planning.offered, 2);
    EXPECT_TRUE(planning.shaders.empty());
  }
  // Corners with different w: the draw is not affine and no planner sees it.
  const std::vector<float4> leaning = {float4(-0.9f, -0.9f, 0.0f, 1.0f), float4(1.8f, -0.9f, 0.0f, 2.0f),
                                       float4(-0.9f, 0.9f, 0.0f, 1.0f)};
  Plan(true, 0);
  ExpectSamePixels(Draw("plan_uv", leaning), Draw("plan_uv_unplanned", leaning));
  std::lock_guard lock(planning.mutex);
  EXPECT_EQ(planning.offered, 0);
}

// Streamed stores copy exactly the bytes asked for, whatever the target's
// alignment and the length, and write nothing around them.
TEST(MetalPlannedStores, StreamBytesCopiesExactly) {
  std::vector<std::uint8_t> from(256);
  for (std::size_t i = 0; i < from.size(); ++i) from[i] = static_cast<std::uint8_t>(i * 7 + 1);
  for (std::size_t offset = 0; offset < 16; ++offset) {
    for (std::size_t bytes : {0u, 1u, 15u, 16u, 17u, 63u, 64u, 65u, 200u}) {
      std::vector<std::uint8_t> to(256 + 32, 0);
      MTL::StreamBytes(to.data() + offset, from.data(), bytes);
      MTL::StreamedStoresDone();
      for (std::size_t i = 0; i < to.size(); ++i) {
        const bool inside = i >= offset && i < offset + bytes;
        ASSERT_EQ(to[i], inside ? from[i - offset] : 0) << "offset " << offset << ", " << bytes << " bytes, at " << i;
      }
    }
  }
}

}  // namespace
