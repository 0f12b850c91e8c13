// Buffers and textures. Both live in CPU memory that the executor reads and
// writes directly; a texture made over an IOSurface plane aliases the
// surface's own memory, so writes land in the surface with no copy.
#pragma once
#include <IOSurface/IOSurfaceRef.h>
#include <Metal/MTLTypes.hpp>

#include <memory>

namespace MTL {

class Device;

class Resource : public NS::Referencing<Resource> {
 public:
  Device* device() const { return device_; }
  StorageMode storageMode() const { return storage_; }
  NS::String* label() const { return label_; }
  void setLabel(NS::String* label);

 protected:
  Resource(Device* device, StorageMode storage);
  ~Resource() override;

 private:
  Device* device_;
  StorageMode storage_;
  NS::String* label_ = nullptr;
};

class Buffer : public NS::Referencing<Buffer, Resource> {
 public:
  // CPU address of the bytes; null for private storage, as in Metal.
  void* contents() const { return storageMode() == StorageModePrivate ? nullptr : bytes_.get(); }
  NS::UInteger length() const { return length_; }
  void didModifyRange(NS::Range) {}

  // The executor's own view of the bytes, whatever the storage mode.
  std::uint8_t* storageBytes() const { return bytes_.get(); }

 private:
  friend class Device;
  Buffer(Device* device, NS::UInteger length, ResourceOptions options);
  std::unique_ptr<std::uint8_t[]> bytes_;
  NS::UInteger length_;
};

class TextureDescriptor : public NS::Referencing<TextureDescriptor> {
 public:
  static TextureDescriptor* alloc();
  TextureDescriptor* init() { return this; }
  // Autoreleased descriptor of a 2D texture.
  static TextureDescriptor* texture2DDescriptor(PixelFormat format, NS::UInteger width, NS::UInteger height,
                                                bool mipmapped);

  TextureType textureType() const { return type_; }
  void setTextureType(TextureType t) { type_ = t; }
  PixelFormat pixelFormat() const { return format_; }
  void setPixelFormat(PixelFormat f) { format_ = f; }
  NS::UInteger width() const { return width_; }
  void setWidth(NS::UInteger w) { width_ = w; }
  NS::UInteger height() const { return height_; }
  void setHeight(NS::UInteger h) { height_ = h; }
  NS::UInteger depth() const { return 1; }
  NS::UInteger mipmapLevelCount() const { return mipmapLevelCount_; }
  void setMipmapLevelCount(NS::UInteger n) { mipmapLevelCount_ = n; }
  StorageMode storageMode() const { return storage_; }
  void setStorageMode(StorageMode m) { storage_ = m; }
  TextureUsage usage() const { return usage_; }
  void setUsage(TextureUsage u) { usage_ = u; }
  void setUsage(NS::UInteger u) { usage_ = static_cast<TextureUsage>(u); }

 private:
  TextureDescriptor() = default;
  TextureType type_ = TextureType2D;
  PixelFormat format_ = PixelFormatRGBA8Unorm;
  NS::UInteger width_ = 1, height_ = 1, mipmapLevelCount_ = 1;
  StorageMode storage_ = StorageModeShared;
  TextureUsage usage_ = TextureUsageShaderRead;
};

class Texture : public NS::Referencing<Texture, Resource> {
 public:
  TextureType textureType() const { return TextureType2D; }
  PixelFormat pixelFormat() const { return format_; }
  NS::UInteger width() const { return width_; }
  NS::UInteger height() const { return height_; }
  NS::UInteger depth() const { return 1; }
  NS::UInteger mipmapLevelCount() const { return 1; }
  NS::UInteger arrayLength() const { return 1; }
  NS::UInteger sampleCount() const { return 1; }
  TextureUsage usage() const { return usage_; }
  // The surface this texture was made over and its plane; null otherwise.
  IOSurfaceRef iosurface() const { return surface_; }
  NS::UInteger iosurfacePlane() const { return plane_; }

  // CPU copies in and out of the texture (level 0 only). A region outside the
  // texture is ignored.
  void replaceRegion(Region region, NS::UInteger level, const void* bytes, NS::UInteger bytesPerRow);
  void getBytes(void* bytes, NS::UInteger bytesPerRow, Region region, NS::UInteger level) const;

  // The executor's view of the texel memory.
  std::uint8_t* storageBytes() const { return bytes_; }
  NS::UInteger storageBytesPerRow() const { return bytesPerRow_; }

 private:
  friend class Device;
  Texture(Device* device, const TextureDescriptor* d, std::uint8_t* bytes, NS::UInteger bytesPerRow);
  ~Texture() override;
  bool regionInside(const Region& r) const;

  PixelFormat format_;
  NS::UInteger width_, height_;
  TextureUsage usage_;
  std::uint8_t* bytes_;
  NS::UInteger bytesPerRow_;
  std::unique_ptr<std::uint8_t[]> owned_;
  IOSurfaceRef surface_ = nullptr;
  NS::UInteger plane_ = 0;
};

// Bytes per pixel of a format the layer supports; 0 for any other.
NS::UInteger PixelFormatBytesPerPixel(PixelFormat format);

}  // namespace MTL
