// Render and compute pipeline descriptors and states.
#pragma once
#include <Metal/MTLLibrary.hpp>

namespace MTL {

class RenderPipelineColorAttachmentDescriptor : public NS::Referencing<RenderPipelineColorAttachmentDescriptor> {
 public:
  PixelFormat pixelFormat() const { return format_; }
  void setPixelFormat(PixelFormat f) { format_ = f; }
  // Blending is not part of this layer; pipelines that ask for it fail.
  bool isBlendingEnabled() const { return blending_; }
  void setBlendingEnabled(bool on) { blending_ = on; }

 private:
  friend class RenderPipelineColorAttachmentDescriptorArray;
  RenderPipelineColorAttachmentDescriptor() = default;
  PixelFormat format_ = PixelFormatInvalid;
  bool blending_ = false;
};

class RenderPipelineColorAttachmentDescriptorArray
    : public NS::Referencing<RenderPipelineColorAttachmentDescriptorArray> {
 public:
  static constexpr NS::UInteger kCount = 8;
  RenderPipelineColorAttachmentDescriptor* object(NS::UInteger index) const {
    return index < kCount ? items_[index] : nullptr;
  }

 private:
  friend class RenderPipelineDescriptor;
  RenderPipelineColorAttachmentDescriptorArray();
  ~RenderPipelineColorAttachmentDescriptorArray() override;
  RenderPipelineColorAttachmentDescriptor* items_[kCount];
};

class RenderPipelineDescriptor : public NS::Referencing<RenderPipelineDescriptor> {
 public:
  static RenderPipelineDescriptor* alloc();
  RenderPipelineDescriptor* init() { return this; }

  Function* vertexFunction() const { return vertex_; }
  void setVertexFunction(Function* f);
  Function* fragmentFunction() const { return fragment_; }
  void setFragmentFunction(Function* f);
  RenderPipelineColorAttachmentDescriptorArray* colorAttachments() const { return colors_; }
  NS::String* label() const { return label_; }
  void setLabel(NS::String* label);

 private:
  RenderPipelineDescriptor();
  ~RenderPipelineDescriptor() override;
  Function* vertex_ = nullptr;
  Function* fragment_ = nullptr;
  RenderPipelineColorAttachmentDescriptorArray* colors_;
  NS::String* label_ = nullptr;
};

class RenderPipelineState : public NS::Referencing<RenderPipelineState> {
 public:
  Device* device() const { return device_; }
  const ShaderFunctionEntry& vertexEntry() const { return vertex_; }
  const ShaderFunctionEntry& fragmentEntry() const { return fragment_; }
  bool hasFragment() const { return hasFragment_; }
  PixelFormat colorFormat(NS::UInteger index) const { return index < 8 ? formats_[index] : PixelFormatInvalid; }

 private:
  friend class Device;
  RenderPipelineState(Device* device, const RenderPipelineDescriptor* d);
  Device* device_;
  ShaderFunctionEntry vertex_, fragment_;
  bool hasFragment_ = false;
  PixelFormat formats_[8];
};

class ComputePipelineState : public NS::Referencing<ComputePipelineState> {
 public:
  Device* device() const { return device_; }
  NS::UInteger maxTotalThreadsPerThreadgroup() const { return 1024; }
  NS::UInteger threadExecutionWidth() const { return 32; }
  const ShaderFunctionEntry& kernelEntry() const { return kernel_; }

 private:
  friend class Device;
  ComputePipelineState(Device* device, const ShaderFunctionEntry& kernel) : device_(device), kernel_(kernel) {}
  Device* device_;
  ShaderFunctionEntry kernel_;
};

}  // namespace MTL
