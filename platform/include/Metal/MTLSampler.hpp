// Sampler states with Metal's filters and address modes.
#pragma once
#include <Metal/MTLTypes.hpp>
#include <Metal/ShaderMath.hpp>

namespace MTL {

class Device;

class SamplerDescriptor : public NS::Referencing<SamplerDescriptor> {
 public:
  static SamplerDescriptor* alloc();
  SamplerDescriptor* init() { return this; }

  SamplerMinMagFilter minFilter() const { return min_; }
  void setMinFilter(SamplerMinMagFilter f) { min_ = f; }
  SamplerMinMagFilter magFilter() const { return mag_; }
  void setMagFilter(SamplerMinMagFilter f) { mag_ = f; }
  SamplerMipFilter mipFilter() const { return mip_; }
  void setMipFilter(SamplerMipFilter f) { mip_ = f; }
  SamplerAddressMode sAddressMode() const { return s_; }
  void setSAddressMode(SamplerAddressMode m) { s_ = m; }
  SamplerAddressMode tAddressMode() const { return t_; }
  void setTAddressMode(SamplerAddressMode m) { t_ = m; }
  SamplerAddressMode rAddressMode() const { return r_; }
  void setRAddressMode(SamplerAddressMode m) { r_ = m; }
  SamplerBorderColor borderColor() const { return border_; }
  void setBorderColor(SamplerBorderColor c) { border_ = c; }
  bool normalizedCoordinates() const { return normalized_; }
  void setNormalizedCoordinates(bool n) { normalized_ = n; }

 private:
  SamplerDescriptor() = default;
  SamplerMinMagFilter min_ = SamplerMinMagFilterNearest, mag_ = SamplerMinMagFilterNearest;
  SamplerMipFilter mip_ = SamplerMipFilterNotMipmapped;
  SamplerAddressMode s_ = SamplerAddressModeClampToEdge, t_ = SamplerAddressModeClampToEdge,
                     r_ = SamplerAddressModeClampToEdge;
  SamplerBorderColor border_ = SamplerBorderColorTransparentBlack;
  bool normalized_ = true;
};

class SamplerState : public NS::Referencing<SamplerState> {
 public:
  Device* device() const { return device_; }
  // The settings as a shader sees them. Textures have no mipmaps here, so
  // there is no level of detail to choose between the minification and
  // magnification filters: sampling uses the magnification filter.
  const metal::sampler& shaderSampler() const { return sampler_; }

 private:
  friend class Device;
  SamplerState(Device* device, const SamplerDescriptor* d);
  Device* device_;
  metal::sampler sampler_;
};

}  // namespace MTL
