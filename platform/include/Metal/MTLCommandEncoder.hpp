// Render passes and the render, blit and compute encoders. Encoding records
// the work with the resources bound at that moment (retained, bytes copied);
// it runs when the command buffer reaches the GPU timeline, spread over the
// device's shader worker threads row by row.
#pragma once
#include <Metal/MTLCommandBuffer.hpp>
#include <Metal/MTLObjectPool.hpp>
#include <Metal/MTLPipeline.hpp>
#include <Metal/MTLResource.hpp>
#include <Metal/MTLSampler.hpp>

namespace MTL {

namespace detail {
struct StageBindings;
struct PendingClear;
}

class RenderPassColorAttachmentDescriptor : public NS::Referencing<RenderPassColorAttachmentDescriptor> {
 public:
  QRB_MTL_POOLED_ALLOCATION
  Texture* texture() const { return texture_; }
  void setTexture(Texture* texture);
  LoadAction loadAction() const { return load_; }
  void setLoadAction(LoadAction a) { load_ = a; }
  StoreAction storeAction() const { return store_; }
  void setStoreAction(StoreAction a) { store_ = a; }
  ClearColor clearColor() const { return clear_; }
  void setClearColor(ClearColor c) { clear_ = c; }

 private:
  friend class RenderPassColorAttachmentDescriptorArray;
  RenderPassColorAttachmentDescriptor() = default;
  ~RenderPassColorAttachmentDescriptor() override;
  Texture* texture_ = nullptr;
  LoadAction load_ = LoadActionDontCare;
  StoreAction store_ = StoreActionStore;
  ClearColor clear_{0, 0, 0, 1};
};

class RenderPassColorAttachmentDescriptorArray : public NS::Referencing<RenderPassColorAttachmentDescriptorArray> {
 public:
  QRB_MTL_POOLED_ALLOCATION
  static constexpr NS::UInteger kCount = 8;
  RenderPassColorAttachmentDescriptor* object(NS::UInteger index) const {
    return index < kCount ? items_[index] : nullptr;
  }

 private:
  friend class RenderPassDescriptor;
  RenderPassColorAttachmentDescriptorArray();
  ~RenderPassColorAttachmentDescriptorArray() override;
  RenderPassColorAttachmentDescriptor* items_[kCount];
};

class RenderPassDescriptor : public NS::Referencing<RenderPassDescriptor> {
 public:
  QRB_MTL_POOLED_ALLOCATION
  static RenderPassDescriptor* alloc();
  RenderPassDescriptor* init() { return this; }
  // An autoreleased new descriptor.
  static RenderPassDescriptor* renderPassDescriptor();
  RenderPassColorAttachmentDescriptorArray* colorAttachments() const { return colors_; }

 private:
  RenderPassDescriptor();
  ~RenderPassDescriptor() override;
  RenderPassColorAttachmentDescriptorArray* colors_;
};

class CommandEncoder : public NS::Referencing<CommandEncoder> {
 public:
  QRB_MTL_POOLED_ALLOCATION
  Device* device() const;
  NS::String* label() const { return label_; }
  void setLabel(NS::String* label);
  void endEncoding();

 protected:
  explicit CommandEncoder(CommandBuffer* buffer);
  ~CommandEncoder() override;
  // False (and the command buffer marked failed) once encoding has ended.
  bool encoding(const char* call);
  CommandBuffer* buffer_;

 private:
  NS::String* label_ = nullptr;
  bool ended_ = false;
};

class RenderCommandEncoder : public NS::Referencing<RenderCommandEncoder, CommandEncoder> {
 public:
  void setRenderPipelineState(RenderPipelineState* pipeline);
  void setViewport(Viewport viewport);
  void setScissorRect(ScissorRect rect);

  void setVertexBuffer(const Buffer* buffer, NS::UInteger offset, NS::UInteger index);
  void setVertexBytes(const void* bytes, NS::UInteger length, NS::UInteger index);
  void setVertexTexture(const Texture* texture, NS::UInteger index);
  void setVertexSamplerState(const SamplerState* sampler, NS::UInteger index);
  void setFragmentBuffer(const Buffer* buffer, NS::UInteger offset, NS::UInteger index);
  void setFragmentBytes(const void* bytes, NS::UInteger length, NS::UInteger index);
  void setFragmentTexture(const Texture* texture, NS::UInteger index);
  void setFragmentSamplerState(const SamplerState* sampler, NS::UInteger index);

  // Triangle and triangle-strip primitives; other primitive types fail the
  // command buffer.
  void drawPrimitives(PrimitiveType type, NS::UInteger vertexStart, NS::UInteger vertexCount);

 private:
  friend class CommandBuffer;
  RenderCommandEncoder(CommandBuffer* buffer, const RenderPassDescriptor* pass);
  ~RenderCommandEncoder() override;
  static std::size_t CommandCount(CommandBuffer* buffer);
  Texture* target_ = nullptr;
  // The pass's clear until its first draw, and the buffer's command count
  // once the clear was appended.
  std::shared_ptr<detail::PendingClear> clear_;
  std::size_t clearCommand_ = 0;
  RenderPipelineState* pipeline_ = nullptr;
  bool viewportSet_ = false, scissorSet_ = false;
  Viewport viewport_;
  ScissorRect scissor_;
  std::unique_ptr<detail::StageBindings> vertexBindings_, fragmentBindings_;
};

class BlitCommandEncoder : public NS::Referencing<BlitCommandEncoder, CommandEncoder> {
 public:
  void copyFromTexture(const Texture* source, NS::UInteger sourceSlice, NS::UInteger sourceLevel, Origin sourceOrigin,
                       Size sourceSize, const Texture* destination, NS::UInteger destinationSlice,
                       NS::UInteger destinationLevel, Origin destinationOrigin);
  void copyFromTexture(const Texture* source, const Texture* destination);
  void copyFromTexture(const Texture* source, NS::UInteger sourceSlice, NS::UInteger sourceLevel, Origin sourceOrigin,
                       Size sourceSize, const Buffer* destination, NS::UInteger destinationOffset,
                       NS::UInteger destinationBytesPerRow, NS::UInteger destinationBytesPerImage);
  void copyFromBuffer(const Buffer* source, NS::UInteger sourceOffset, NS::UInteger sourceBytesPerRow,
                      NS::UInteger sourceBytesPerImage, Size sourceSize, const Texture* destination,
                      NS::UInteger destinationSlice, NS::UInteger destinationLevel, Origin destinationOrigin);
  void copyFromBuffer(const Buffer* source, NS::UInteger sourceOffset, const Buffer* destination,
                      NS::UInteger destinationOffset, NS::UInteger size);
  void fillBuffer(const Buffer* buffer, NS::Range range, std::uint8_t value);
  // Shared memory is always coherent here.
  void synchronizeResource(const Resource*) {}

 private:
  friend class CommandBuffer;
  explicit BlitCommandEncoder(CommandBuffer* buffer);
};

class ComputeCommandEncoder : public NS::Referencing<ComputeCommandEncoder, CommandEncoder> {
 public:
  void setComputePipelineState(ComputePipelineState* pipeline);
  void setBuffer(const Buffer* buffer, NS::UInteger offset, NS::UInteger index);
  void setBytes(const void* bytes, NS::UInteger length, NS::UInteger index);
  void setTexture(const Texture* texture, NS::UInteger index);
  void setSamplerState(const SamplerState* sampler, NS::UInteger index);
  // Exactly threadsPerGrid threads (the last groups may be partial).
  void dispatchThreads(Size threadsPerGrid, Size threadsPerThreadgroup);
  // Whole threadgroups.
  void dispatchThreadgroups(Size threadgroupsPerGrid, Size threadsPerThreadgroup);

 private:
  friend class CommandBuffer;
  explicit ComputeCommandEncoder(CommandBuffer* buffer);
  ~ComputeCommandEncoder() override;
  void dispatch(Size grid, Size group);
  ComputePipelineState* pipeline_ = nullptr;
  std::unique_ptr<detail::StageBindings> bindings_;
};

}  // namespace MTL
