// Libraries, functions and pipeline descriptors.
#include "internal.h"

namespace MTL {

CompileOptions* CompileOptions::alloc() { return new CompileOptions(); }

Function::Function(Device* device, const ShaderFunctionEntry& entry)
    : device_(device), entry_(entry), name_(NS::String::alloc()->init(entry.name.c_str(), NS::UTF8StringEncoding)) {}

Function::~Function() { name_->release(); }

Library::Library(Device* device, std::vector<ShaderFunctionEntry> functions)
    : device_(device), functions_(std::move(functions)) {}

Function* Library::newFunction(NS::String* name) {
  if (!name) return nullptr;
  for (const auto& f : functions_) {
    if (f.name == name->utf8String()) return new Function(device_, f);
  }
  return nullptr;
}

RenderPipelineColorAttachmentDescriptorArray::RenderPipelineColorAttachmentDescriptorArray() {
  for (auto*& item : items_) item = new RenderPipelineColorAttachmentDescriptor();
}
RenderPipelineColorAttachmentDescriptorArray::~RenderPipelineColorAttachmentDescriptorArray() {
  for (auto* item : items_) item->release();
}

RenderPipelineDescriptor* RenderPipelineDescriptor::alloc() { return new RenderPipelineDescriptor(); }
RenderPipelineDescriptor::RenderPipelineDescriptor() : colors_(new RenderPipelineColorAttachmentDescriptorArray()) {}
RenderPipelineDescriptor::~RenderPipelineDescriptor() {
  if (vertex_) vertex_->release();
  if (fragment_) fragment_->release();
  if (label_) label_->release();
  colors_->release();
}

void RenderPipelineDescriptor::setVertexFunction(Function* f) { detail::Assign(vertex_, f); }
void RenderPipelineDescriptor::setFragmentFunction(Function* f) { detail::Assign(fragment_, f); }
void RenderPipelineDescriptor::setLabel(NS::String* label) { detail::Assign(label_, label); }

RenderPipelineState::RenderPipelineState(Device* device, const RenderPipelineDescriptor* d) : device_(device) {
  vertex_ = d->vertexFunction()->entry();
  if (d->fragmentFunction()) {
    fragment_ = d->fragmentFunction()->entry();
    hasFragment_ = true;
  }
  for (NS::UInteger i = 0; i < 8; ++i) formats_[i] = d->colorAttachments()->object(i)->pixelFormat();
}

}  // namespace MTL
