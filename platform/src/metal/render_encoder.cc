// Render passes: descriptors, the encoder and the draw commands it records.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>

#include "internal.h"
#include "rasterizer.h"

namespace MTL {

using detail::Retained;

namespace {

template <std::size_t Bytes>
void FillTexelsOf(std::uint8_t* row, const std::uint8_t* texel, std::uint32_t count) {
  for (std::uint32_t x = 0; x < count; ++x) std::memcpy(row + x * Bytes, texel, Bytes);
}

// `count` copies of a texel of bpp bytes, one after the other.
void FillTexels(std::uint8_t* row, const std::uint8_t* texel, NS::UInteger bpp, std::uint32_t count) {
  switch (bpp) {
    case 1: return FillTexelsOf<1>(row, texel, count);
    case 2: return FillTexelsOf<2>(row, texel, count);
    case 4: return FillTexelsOf<4>(row, texel, count);
    case 8: return FillTexelsOf<8>(row, texel, count);
    case 16: return FillTexelsOf<16>(row, texel, count);
    default:
      for (std::uint32_t x = 0; x < count; ++x) std::memcpy(row + x * bpp, texel, bpp);
  }
}

}  // namespace

namespace detail {
// A pass's clear of its colour attachment. When the pass's first draw
// follows it directly, the draw performs it, and leaves it out when its
// triangle writes every pixel anyway.
struct PendingClear {
  Retained<Texture> target;
  metal::float4 colour;
  bool byFirstDraw = false;

  void run(PassContext& c) const {
    metal::texture_memory m = MemoryOf(target.get());
    auto format = static_cast<PixelFormat>(m.pixel_format);
    NS::UInteger bpp = PixelFormatBytesPerPixel(format);
    std::uint8_t texel[16];
    EncodeTexel(format, colour, texel);
    const std::size_t rowBytes = m.width * bpp;
    c.parallelRows(m.height, [&](std::uint32_t begin, std::uint32_t end) {
      // The first row of the range texel by texel, the others copied from it.
      std::uint8_t* first = m.bytes + begin * m.bytes_per_row;
      FillTexels(first, texel, bpp, m.width);
      for (std::uint32_t y = begin + 1; y < end; ++y) std::memcpy(m.bytes + y * m.bytes_per_row, first, rowBytes);
    });
  }
};
}  // namespace detail

void RenderPassColorAttachmentDescriptor::setTexture(Texture* texture) {
  detail::Assign(texture_, texture);
}
RenderPassColorAttachmentDescriptor::~RenderPassColorAttachmentDescriptor() {
  if (texture_) texture_->release();
}

RenderPassColorAttachmentDescriptorArray::RenderPassColorAttachmentDescriptorArray() {
  for (auto*& item : items_) item = new RenderPassColorAttachmentDescriptor();
}
RenderPassColorAttachmentDescriptorArray::~RenderPassColorAttachmentDescriptorArray() {
  for (auto* item : items_) item->release();
}

RenderPassDescriptor* RenderPassDescriptor::alloc() { return new RenderPassDescriptor(); }
RenderPassDescriptor* RenderPassDescriptor::renderPassDescriptor() { return alloc()->init()->autorelease(); }
RenderPassDescriptor::RenderPassDescriptor() : colors_(new RenderPassColorAttachmentDescriptorArray()) {}
RenderPassDescriptor::~RenderPassDescriptor() { colors_->release(); }

CommandEncoder::CommandEncoder(CommandBuffer* buffer) : buffer_(buffer->retain()) {}
CommandEncoder::~CommandEncoder() {
  if (label_) label_->release();
  buffer_->release();
}
Device* CommandEncoder::device() const { return buffer_->device(); }
void CommandEncoder::setLabel(NS::String* label) {
  detail::Assign(label_, label);
}
void CommandEncoder::endEncoding() { ended_ = true; }

bool CommandEncoder::encoding(const char* call) {
  if (!ended_) return true;
  std::string what = std::string(call) + " after endEncoding";
  buffer_->append([what](detail::PassContext& c) { c.fail(CommandBufferErrorInvalidResource, what); });
  return false;
}

RenderCommandEncoder* CommandBuffer::renderCommandEncoder(const RenderPassDescriptor* pass) {
  if (!pass) return nullptr;
  return (new RenderCommandEncoder(this, pass))->autorelease();
}

// The pass begins with its load action on colour attachment 0.
RenderCommandEncoder::RenderCommandEncoder(CommandBuffer* buffer, const RenderPassDescriptor* pass)
    : NS::Referencing<RenderCommandEncoder, CommandEncoder>(buffer),
      vertexBindings_(std::make_unique<detail::StageBindings>()),
      fragmentBindings_(std::make_unique<detail::StageBindings>()) {
  auto* attachment = pass->colorAttachments()->object(0);
  if (attachment->texture()) target_ = attachment->texture()->retain();
  Retained<Texture> target(target_);
  if (!target) {
    buffer_->append([](detail::PassContext& c) {
      c.fail(CommandBufferErrorInvalidResource, "Render pass has no colour attachment texture");
    });
    return;
  }
  if (attachment->loadAction() != LoadActionClear) return;
  ClearColor cc = attachment->clearColor();
  auto clear = std::allocate_shared<detail::PendingClear>(detail::PoolAllocator<detail::PendingClear>());
  clear->target = target;
  clear->colour = metal::float4(static_cast<float>(cc.red), static_cast<float>(cc.green),
                                static_cast<float>(cc.blue), static_cast<float>(cc.alpha));
  buffer_->append([clear](detail::PassContext& c) {
    if (!clear->byFirstDraw) clear->run(c);
  });
  clear_ = std::move(clear);
  clearCommand_ = CommandCount(buffer_);
}

std::size_t RenderCommandEncoder::CommandCount(CommandBuffer* buffer) {
  std::lock_guard lock(buffer->mutex_);
  return buffer->commands_.size();
}

RenderCommandEncoder::~RenderCommandEncoder() {
  if (target_) target_->release();
  if (pipeline_) pipeline_->release();
}

void RenderCommandEncoder::setRenderPipelineState(RenderPipelineState* pipeline) {
  detail::Assign(pipeline_, pipeline);
}
void RenderCommandEncoder::setViewport(Viewport viewport) {
  viewport_ = viewport;
  viewportSet_ = true;
}
void RenderCommandEncoder::setScissorRect(ScissorRect rect) {
  scissor_ = rect;
  scissorSet_ = true;
}
void RenderCommandEncoder::setVertexBuffer(const Buffer* b, NS::UInteger offset, NS::UInteger index) {
  vertexBindings_->setBuffer(b, offset, index);
}
void RenderCommandEncoder::setVertexBytes(const void* bytes, NS::UInteger length, NS::UInteger index) {
  vertexBindings_->setBytes(bytes, length, index);
}
void RenderCommandEncoder::setVertexTexture(const Texture* t, NS::UInteger index) {
  vertexBindings_->setTexture(t, index);
}
void RenderCommandEncoder::setVertexSamplerState(const SamplerState* s, NS::UInteger index) {
  vertexBindings_->setSampler(s, index);
}
void RenderCommandEncoder::setFragmentBuffer(const Buffer* b, NS::UInteger offset, NS::UInteger index) {
  fragmentBindings_->setBuffer(b, offset, index);
}
void RenderCommandEncoder::setFragmentBytes(const void* bytes, NS::UInteger length, NS::UInteger index) {
  fragmentBindings_->setBytes(bytes, length, index);
}
void RenderCommandEncoder::setFragmentTexture(const Texture* t, NS::UInteger index) {
  fragmentBindings_->setTexture(t, index);
}
void RenderCommandEncoder::setFragmentSamplerState(const SamplerState* s, NS::UInteger index) {
  fragmentBindings_->setSampler(s, index);
}

namespace {

// Performs a pass's clear when a draw that took it over returns before
// drawing, or draws something that may leave pixels unwritten.
struct ClearBeforeDrawing {
  const detail::PendingClear* clear;
  detail::PassContext& context;
  void now() {
    if (clear) clear->run(context);
    clear = nullptr;
  }
  ~ClearBeforeDrawing() { now(); }
};

struct DrawCommand {
  Retained<Texture> target;
  Retained<RenderPipelineState> pipeline;
  std::shared_ptr<detail::PendingClear> clear;  // the pass's clear, when this is its first draw
  detail::StageBindings vertexBindings, fragmentBindings;
  PrimitiveType type;
  NS::UInteger start, count;
  Viewport viewport;
  bool scissorSet;
  ScissorRect scissor;

  void run(detail::PassContext& c) const {
    ClearBeforeDrawing pendingClear{clear.get(), c};
    const ShaderFunctionEntry& vs = pipeline->vertexEntry();
    if (pipeline->colorFormat(0) != target->pixelFormat()) {
      c.fail(CommandBufferErrorInvalidResource, "Render pipeline colour format does not match the attachment");
      return;
    }
    if (type != PrimitiveTypeTriangle && type != PrimitiveTypeTriangleStrip) {
      c.fail(CommandBufferErrorInvalidResource, "Only triangle primitives are drawn by this device");
      return;
    }
    metal::arguments vargs = vertexBindings.table();
    c.watch(vargs, &vs.name);
    const std::size_t n = vs.stageFloats;
    // Small draws keep their vertex records on the stack.
    float inlineRecords[128];
    std::vector<float> heapRecords(n * count > std::size(inlineRecords) ? n * count : 0);
    float* records = heapRecords.empty() ? inlineRecords : heapRecords.data();
    for (NS::UInteger i = 0; i < count; ++i) {
      vs.vertex(vs.function, static_cast<metal::uint>(start + i), vargs, records + i * n);
    }
    if (c.failed() || !pipeline->hasFragment()) return;
    const ShaderFunctionEntry& fs = pipeline->fragmentEntry();
    metal::arguments fargs = fragmentBindings.table();
    c.watch(fargs, &fs.name);

    detail::DrawTarget t;
    t.memory = detail::MemoryOf(target.get());
    t.viewport = viewport;
    double vx0 = std::max(0.0, viewport.originX), vy0 = std::max(0.0, viewport.originY);
    double vx1 = std::min<double>(t.memory.width, viewport.originX + viewport.width);
    double vy1 = std::min<double>(t.memory.height, viewport.originY + viewport.height);
    if (!(vx1 > vx0 && vy1 > vy0)) return;
    t.x0 = static_cast<std::uint32_t>(vx0), t.y0 = static_cast<std::uint32_t>(vy0);
    t.x1 = static_cast<std::uint32_t>(std::ceil(vx1)), t.y1 = static_cast<std::uint32_t>(std::ceil(vy1));
    if (scissorSet) {
      t.x0 = std::max<std::uint32_t>(t.x0, static_cast<std::uint32_t>(scissor.x));
      t.y0 = std::max<std::uint32_t>(t.y0, static_cast<std::uint32_t>(scissor.y));
      t.x1 = std::min<std::uint32_t>(t.x1, static_cast<std::uint32_t>(scissor.x + scissor.width));
      t.y1 = std::min<std::uint32_t>(t.y1, static_cast<std::uint32_t>(scissor.y + scissor.height));
      if (t.x1 <= t.x0 || t.y1 <= t.y0) return;
    }
    auto record = [&](NS::UInteger i) { return records + i * n; };
    // A first triangle over every pixel makes the clear invisible.
    if (count >= 3 && detail::TriangleCoversTarget(t, record(0), record(1), record(2), vs.positionFloat)) {
      pendingClear.clear = nullptr;
    }
    pendingClear.now();
    if (type == PrimitiveTypeTriangle) {
      for (NS::UInteger i = 0; i + 3 <= count && !c.failed(); i += 3) {
        detail::RasterizeTriangle(c, t, fs, fargs, record(i), record(i + 1), record(i + 2), n, vs.positionFloat);
      }
    } else {
      // Odd triangles of a strip swap their first two vertices to keep the winding.
      for (NS::UInteger i = 0; i + 3 <= count && !c.failed(); ++i) {
        bool odd = i % 2 == 1;
        detail::RasterizeTriangle(c, t, fs, fargs, record(odd ? i + 1 : i), record(odd ? i : i + 1), record(i + 2), n,
                                  vs.positionFloat);
      }
    }
  }
};

}  // namespace

void RenderCommandEncoder::drawPrimitives(PrimitiveType type, NS::UInteger vertexStart, NS::UInteger vertexCount) {
  if (!encoding("drawPrimitives") || !target_) return;
  if (!pipeline_) {
    buffer_->append([](detail::PassContext& c) {
      c.fail(CommandBufferErrorInvalidResource, "drawPrimitives without a render pipeline state");
    });
    return;
  }
  auto draw = std::allocate_shared<DrawCommand>(detail::PoolAllocator<DrawCommand>());
  draw->target = Retained<Texture>(target_);
  draw->pipeline = Retained<RenderPipelineState>(pipeline_);
  draw->vertexBindings = *vertexBindings_;
  draw->fragmentBindings = *fragmentBindings_;
  draw->type = type;
  draw->start = vertexStart;
  draw->count = vertexCount;
  if (viewportSet_) {
    draw->viewport = viewport_;
  } else {
    draw->viewport.width = static_cast<double>(target_->width());
    draw->viewport.height = static_cast<double>(target_->height());
  }
  draw->scissorSet = scissorSet_;
  draw->scissor = scissor_;
  // The pass's first draw takes its clear over when nothing was encoded in
  // between, so that the two run back to back.
  if (clear_ && CommandCount(buffer_) == clearCommand_) {
    clear_->byFirstDraw = true;
    draw->clear = clear_;
  }
  clear_.reset();
  buffer_->append([draw](detail::PassContext& c) { draw->run(c); });
}

}  // namespace MTL
