// Compute passes: a registered kernel run once per thread of the grid by
// its row loop, rows of the grid spread over the shader workers. Threads of
// a group run one after another, so kernels may not rely on threadgroup
// barriers.
#include "internal.h"

namespace MTL {

using detail::Retained;

ComputeCommandEncoder* CommandBuffer::computeCommandEncoder() {
  return (new ComputeCommandEncoder(this))->autorelease();
}

ComputeCommandEncoder::ComputeCommandEncoder(CommandBuffer* buffer)
    : NS::Referencing<ComputeCommandEncoder, CommandEncoder>(buffer),
      bindings_(std::make_unique<detail::StageBindings>()) {}

ComputeCommandEncoder::~ComputeCommandEncoder() {
  if (pipeline_) pipeline_->release();
}

void ComputeCommandEncoder::setComputePipelineState(ComputePipelineState* pipeline) {
  detail::Assign(pipeline_, pipeline);
}
void ComputeCommandEncoder::setBuffer(const Buffer* b, NS::UInteger offset, NS::UInteger index) {
  bindings_->setBuffer(b, offset, index);
}
void ComputeCommandEncoder::setBytes(const void* bytes, NS::UInteger length, NS::UInteger index) {
  bindings_->setBytes(bytes, length, index);
}
void ComputeCommandEncoder::setTexture(const Texture* t, NS::UInteger index) { bindings_->setTexture(t, index); }
void ComputeCommandEncoder::setSamplerState(const SamplerState* s, NS::UInteger index) {
  bindings_->setSampler(s, index);
}

void ComputeCommandEncoder::dispatchThreads(Size threadsPerGrid, Size threadsPerThreadgroup) {
  dispatch(threadsPerGrid, threadsPerThreadgroup);
}

void ComputeCommandEncoder::dispatchThreadgroups(Size groups, Size group) {
  dispatch(Size(groups.width * group.width, groups.height * group.height, groups.depth * group.depth), group);
}

void ComputeCommandEncoder::dispatch(Size grid, Size group) {
  if (!encoding("dispatch")) return;
  Retained<ComputePipelineState> pipeline(pipeline_);
  auto bindings = std::allocate_shared<detail::StageBindings>(detail::PoolAllocator<detail::StageBindings>(), *bindings_);
  buffer_->append([pipeline, bindings, grid, group](detail::PassContext& c) {
    if (!pipeline) {
      c.fail(CommandBufferErrorInvalidResource, "dispatch without a compute pipeline state");
      return;
    }
    if (group.width == 0 || group.height == 0 || group.depth == 0 ||
        group.width * group.height * group.depth > pipeline->maxTotalThreadsPerThreadgroup()) {
      c.fail(CommandBufferErrorInvalidResource, "Threadgroup size is not valid for the pipeline");
      return;
    }
    if (grid.width == 0 || grid.height == 0 || grid.depth == 0) return;
    if (grid.width > UINT32_MAX || grid.height * grid.depth > UINT32_MAX) {
      c.fail(CommandBufferErrorInvalidResource, "Grid is too large");
      return;
    }
    const ShaderFunctionEntry& k = pipeline->kernelEntry();
    metal::arguments args = bindings->table();
    c.watch(args, &k.name);
    const metal::uint3 perGroup(static_cast<metal::uint>(group.width), static_cast<metal::uint>(group.height),
                                static_cast<metal::uint>(group.depth));
    const metal::uint3 total(static_cast<metal::uint>(grid.width), static_cast<metal::uint>(grid.height),
                             static_cast<metal::uint>(grid.depth));
    // One "row" is one y, z line of the grid.
    c.parallelRows(total.y * total.z,
                   [&](std::uint32_t begin, std::uint32_t end) { k.rows(k.function, perGroup, total, begin, end, args); });
  });
}

}  // namespace MTL
