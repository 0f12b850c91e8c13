// Buffers, textures, samplers and the bindings that carry them to shaders.
#include <algorithm>
#include <cstring>

#include "internal.h"

namespace MTL {

Resource::Resource(Device* device, StorageMode storage) : device_(device), storage_(storage) {}
Resource::~Resource() {
  if (label_) label_->release();
}
void Resource::setLabel(NS::String* label) {
  detail::Assign(label_, label);
}

Buffer::Buffer(Device* device, NS::UInteger length, ResourceOptions options)
    : NS::Referencing<Buffer, Resource>(device, static_cast<StorageMode>((options >> 4) & 0xf)),
      bytes_(new std::uint8_t[std::max<NS::UInteger>(length, 1)]()),
      length_(length) {}

TextureDescriptor* TextureDescriptor::alloc() { return new TextureDescriptor(); }

TextureDescriptor* TextureDescriptor::texture2DDescriptor(PixelFormat format, NS::UInteger width,
                                                          NS::UInteger height, bool mipmapped) {
  auto* d = alloc()->init();
  d->setPixelFormat(format);
  d->setWidth(width);
  d->setHeight(height);
  if (mipmapped) {
    NS::UInteger levels = 1;
    for (NS::UInteger s = std::max(width, height); s > 1; s >>= 1) ++levels;
    d->setMipmapLevelCount(levels);
  }
  return d->autorelease();
}

Texture::Texture(Device* device, const TextureDescriptor* d, std::uint8_t* bytes, NS::UInteger bytesPerRow)
    : NS::Referencing<Texture, Resource>(device, d->storageMode()),
      format_(d->pixelFormat()),
      width_(d->width()),
      height_(d->height()),
      usage_(d->usage()),
      bytes_(bytes),
      bytesPerRow_(bytesPerRow) {}

Texture::~Texture() {
  if (surface_) CFRelease(surface_);
}

bool Texture::regionInside(const Region& r) const {
  return r.origin.z == 0 && r.size.depth <= 1 && r.origin.x <= width_ && r.size.width <= width_ - r.origin.x &&
         r.origin.y <= height_ && r.size.height <= height_ - r.origin.y;
}

void Texture::replaceRegion(Region region, NS::UInteger level, const void* bytes, NS::UInteger bytesPerRow) {
  if (level != 0 || !bytes || !regionInside(region)) return;
  NS::UInteger rowBytes = region.size.width * PixelFormatBytesPerPixel(format_);
  auto* src = static_cast<const std::uint8_t*>(bytes);
  for (NS::UInteger y = 0; y < region.size.height; ++y) {
    std::memcpy(bytes_ + (region.origin.y + y) * bytesPerRow_ + region.origin.x * PixelFormatBytesPerPixel(format_),
                src + y * bytesPerRow, rowBytes);
  }
}

void Texture::getBytes(void* bytes, NS::UInteger bytesPerRow, Region region, NS::UInteger level) const {
  if (level != 0 || !bytes || !regionInside(region)) return;
  NS::UInteger rowBytes = region.size.width * PixelFormatBytesPerPixel(format_);
  auto* dst = static_cast<std::uint8_t*>(bytes);
  for (NS::UInteger y = 0; y < region.size.height; ++y) {
    std::memcpy(dst + y * bytesPerRow,
                bytes_ + (region.origin.y + y) * bytesPerRow_ + region.origin.x * PixelFormatBytesPerPixel(format_),
                rowBytes);
  }
}

SamplerDescriptor* SamplerDescriptor::alloc() { return new SamplerDescriptor(); }

namespace {

metal::address ShaderAddress(SamplerAddressMode m) {
  switch (m) {
    case SamplerAddressModeMirrorClampToEdge: return metal::address::mirrored_clamp_to_edge;
    case SamplerAddressModeRepeat: return metal::address::repeat;
    case SamplerAddressModeMirrorRepeat: return metal::address::mirrored_repeat;
    case SamplerAddressModeClampToZero: return metal::address::clamp_to_zero;
    case SamplerAddressModeClampToBorderColor: return metal::address::clamp_to_border;
    default: return metal::address::clamp_to_edge;
  }
}

metal::filter ShaderFilter(SamplerMinMagFilter f) {
  return f == SamplerMinMagFilterLinear ? metal::filter::linear : metal::filter::nearest;
}

}  // namespace

SamplerState::SamplerState(Device* device, const SamplerDescriptor* d) : device_(device) {
  sampler_.coordinates = d->normalizedCoordinates() ? metal::coord::normalized : metal::coord::pixel;
  sampler_.mag_filter = ShaderFilter(d->magFilter());
  sampler_.min_filter = ShaderFilter(d->minFilter());
  sampler_.s_address = ShaderAddress(d->sAddressMode());
  sampler_.t_address = ShaderAddress(d->tAddressMode());
  switch (d->borderColor()) {
    case SamplerBorderColorOpaqueBlack: sampler_.border = metal::border_color::opaque_black; break;
    case SamplerBorderColorOpaqueWhite: sampler_.border = metal::border_color::opaque_white; break;
    default: sampler_.border = metal::border_color::transparent_black; break;
  }
}

namespace detail {

void StageBindings::setBuffer(const Buffer* buffer, NS::UInteger offset, NS::UInteger index) {
  if (index >= metal::arguments::kMaxBuffers) return;
  buffers[index] = Retained<Buffer>(buffer);
  offsets[index] = offset;
  bytes[index].reset();
}

void StageBindings::setBytes(const void* data, NS::UInteger length, NS::UInteger index) {
  if (index >= metal::arguments::kMaxBuffers) return;
  auto copy = std::allocate_shared<BoundBytes>(PoolAllocator<BoundBytes>(), length);
  if (length && data) std::memcpy(copy->data(), data, length);
  bytes[index] = std::move(copy);
  buffers[index] = Retained<Buffer>();
  offsets[index] = 0;
}

void StageBindings::setTexture(const Texture* texture, NS::UInteger index) {
  if (index < metal::arguments::kMaxTextures) textures[index] = Retained<Texture>(texture);
}

void StageBindings::setSampler(const SamplerState* sampler, NS::UInteger index) {
  if (index >= metal::arguments::kMaxSamplers) return;
  samplerBound[index] = sampler != nullptr;
  samplers[index] = sampler ? sampler->shaderSampler() : metal::sampler();
}

metal::arguments StageBindings::table() const {
  metal::arguments a;
  for (int i = 0; i < metal::arguments::kMaxTextures; ++i) a.textures[i] = MemoryOf(textures[i].get());
  for (int i = 0; i < metal::arguments::kMaxSamplers; ++i) {
    a.samplers[i] = samplers[i];
    a.sampler_bound[i] = samplerBound[i];
  }
  for (int i = 0; i < metal::arguments::kMaxBuffers; ++i) {
    if (bytes[i]) {
      a.buffers[i] = {bytes[i]->data(), bytes[i]->size()};
    } else if (buffers[i] && offsets[i] <= buffers[i]->length()) {
      a.buffers[i] = {buffers[i]->storageBytes() + offsets[i], buffers[i]->length() - offsets[i]};
    }
  }
  return a;
}

}  // namespace detail
}  // namespace MTL

namespace metal {

// What a shader gets for a missing binding: zeroed memory of this thread,
// so reads see zeros and writes are lost.
std::uint8_t* arguments::scratch(std::size_t bytes) {
  thread_local std::vector<std::uint8_t> block;
  if (block.size() < bytes) block.resize(bytes);
  std::memset(block.data(), 0, bytes);
  return block.data();
}

}  // namespace metal
