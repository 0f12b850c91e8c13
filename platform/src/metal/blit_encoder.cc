// Blit passes: copies between textures and buffers, buffer fills. A copy
// that reaches outside its resources fails the command buffer instead of
// touching memory beyond them.
#include <Metal/DrawPlans.hpp>

#include <cstring>

#include "internal.h"

namespace MTL {

using detail::Retained;

BlitCommandEncoder* CommandBuffer::blitCommandEncoder() { return (new BlitCommandEncoder(this))->autorelease(); }

BlitCommandEncoder::BlitCommandEncoder(CommandBuffer* buffer)
    : NS::Referencing<BlitCommandEncoder, CommandEncoder>(buffer) {}

namespace {

bool Inside(const Texture* t, Origin o, Size s) {
  return o.z == 0 && s.depth <= 1 && o.x <= t->width() && s.width <= t->width() - o.x && o.y <= t->height() &&
         s.height <= t->height() - o.y;
}

// rows × rowBytes starting at offset with the given stride fit in length.
bool FitsBuffer(NS::UInteger length, NS::UInteger offset, NS::UInteger stride, NS::UInteger rows,
                NS::UInteger rowBytes) {
  if (rows == 0 || rowBytes == 0) return offset <= length;
  if (rows > 1 && stride < rowBytes) return false;
  NS::UInteger last = (rows - 1) * stride;
  if ((rows - 1) != 0 && last / (rows - 1) != stride) return false;
  return offset <= length && last <= length - offset && rowBytes <= length - offset - last;
}

// Rows that fill their strides on both sides are one block: a single copy
// of a whole frame runs at memcpy's large-block speed, which row by row
// copies of a few kilobytes do not reach. Large copies with padded rows
// (more than 4 MB, read next by another thread when the caches hold other
// work) stream their rows around the caches, as memcpy does for a large
// block; rows that overlap keep the overlapping-safe copy.
void CopyRows(std::uint8_t* dst, NS::UInteger dstStride, const std::uint8_t* src, NS::UInteger srcStride,
              NS::UInteger rows, NS::UInteger rowBytes) {
  if (rows == 0) return;
  if (dstStride == rowBytes && srcStride == rowBytes) {
    std::memmove(dst, src, rows * rowBytes);
    return;
  }
  const NS::UInteger dstSpan = (rows - 1) * dstStride + rowBytes, srcSpan = (rows - 1) * srcStride + rowBytes;
  const bool apart = dst + dstSpan <= src || src + srcSpan <= dst;
  if (apart && rows * rowBytes > (NS::UInteger{4} << 20)) {
    for (NS::UInteger y = 0; y < rows; ++y) StreamBytes(dst + y * dstStride, src + y * srcStride, rowBytes);
    StreamedStoresDone();
    return;
  }
  for (NS::UInteger y = 0; y < rows; ++y) std::memmove(dst + y * dstStride, src + y * srcStride, rowBytes);
}

}  // namespace

void BlitCommandEncoder::copyFromTexture(const Texture* source, NS::UInteger, NS::UInteger sourceLevel,
                                         Origin sourceOrigin, Size sourceSize, const Texture* destination,
                                         NS::UInteger, NS::UInteger destinationLevel, Origin destinationOrigin) {
  if (!encoding("copyFromTexture")) return;
  Retained<Texture> src(source), dst(destination);
  bool levelsOk = sourceLevel == 0 && destinationLevel == 0;
  buffer_->append([=](detail::PassContext& c) {
    if (!src || !dst || !levelsOk || PixelFormatBytesPerPixel(src->pixelFormat()) !=
                                         PixelFormatBytesPerPixel(dst->pixelFormat())) {
      c.fail(CommandBufferErrorInvalidResource, "Texture copy between incompatible textures");
      return;
    }
    if (!Inside(src.get(), sourceOrigin, sourceSize) || !Inside(dst.get(), destinationOrigin, sourceSize)) {
      c.fail(CommandBufferErrorInvalidResource, "Texture copy region is outside a texture");
      return;
    }
    NS::UInteger bpp = PixelFormatBytesPerPixel(src->pixelFormat());
    CopyRows(dst->storageBytes() + destinationOrigin.y * dst->storageBytesPerRow() + destinationOrigin.x * bpp,
             dst->storageBytesPerRow(),
             src->storageBytes() + sourceOrigin.y * src->storageBytesPerRow() + sourceOrigin.x * bpp,
             src->storageBytesPerRow(), sourceSize.height, sourceSize.width * bpp);
  });
}

void BlitCommandEncoder::copyFromTexture(const Texture* source, const Texture* destination) {
  if (source && destination && (source->width() != destination->width() || source->height() != destination->height())) {
    if (!encoding("copyFromTexture")) return;
    buffer_->append([](detail::PassContext& c) {
      c.fail(CommandBufferErrorInvalidResource, "Texture copy between textures of different sizes");
    });
    return;
  }
  Size size = source ? Size(source->width(), source->height(), 1) : Size();
  copyFromTexture(source, 0, 0, Origin(), size, destination, 0, 0, Origin());
}

void BlitCommandEncoder::copyFromTexture(const Texture* source, NS::UInteger, NS::UInteger sourceLevel,
                                         Origin sourceOrigin, Size sourceSize, const Buffer* destination,
                                         NS::UInteger destinationOffset, NS::UInteger destinationBytesPerRow,
                                         NS::UInteger) {
  if (!encoding("copyFromTexture")) return;
  Retained<Texture> src(source);
  Retained<Buffer> dst(destination);
  buffer_->append([=](detail::PassContext& c) {
    NS::UInteger bpp = src ? PixelFormatBytesPerPixel(src->pixelFormat()) : 0;
    if (!src || !dst || sourceLevel != 0 || !Inside(src.get(), sourceOrigin, sourceSize) ||
        !FitsBuffer(dst->length(), destinationOffset, destinationBytesPerRow, sourceSize.height,
                    sourceSize.width * bpp)) {
      c.fail(CommandBufferErrorInvalidResource, "Texture to buffer copy is outside its resources");
      return;
    }
    CopyRows(dst->storageBytes() + destinationOffset, destinationBytesPerRow,
             src->storageBytes() + sourceOrigin.y * src->storageBytesPerRow() + sourceOrigin.x * bpp,
             src->storageBytesPerRow(), sourceSize.height, sourceSize.width * bpp);
  });
}

void BlitCommandEncoder::copyFromBuffer(const Buffer* source, NS::UInteger sourceOffset, NS::UInteger sourceBytesPerRow,
                                        NS::UInteger, Size sourceSize, const Texture* destination, NS::UInteger,
                                        NS::UInteger destinationLevel, Origin destinationOrigin) {
  if (!encoding("copyFromBuffer")) return;
  Retained<Buffer> src(source);
  Retained<Texture> dst(destination);
  buffer_->append([=](detail::PassContext& c) {
    NS::UInteger bpp = dst ? PixelFormatBytesPerPixel(dst->pixelFormat()) : 0;
    if (!src || !dst || destinationLevel != 0 || !Inside(dst.get(), destinationOrigin, sourceSize) ||
        !FitsBuffer(src->length(), sourceOffset, sourceBytesPerRow, sourceSize.height, sourceSize.width * bpp)) {
      c.fail(CommandBufferErrorInvalidResource, "Buffer to texture copy is outside its resources");
      return;
    }
    CopyRows(dst->storageBytes() + destinationOrigin.y * dst->storageBytesPerRow() + destinationOrigin.x * bpp,
             dst->storageBytesPerRow(), src->storageBytes() + sourceOffset, sourceBytesPerRow, sourceSize.height,
             sourceSize.width * bpp);
  });
}

void BlitCommandEncoder::copyFromBuffer(const Buffer* source, NS::UInteger sourceOffset, const Buffer* destination,
                                        NS::UInteger destinationOffset, NS::UInteger size) {
  if (!encoding("copyFromBuffer")) return;
  Retained<Buffer> src(source), dst(destination);
  buffer_->append([=](detail::PassContext& c) {
    if (!src || !dst || !FitsBuffer(src->length(), sourceOffset, size, 1, size) ||
        !FitsBuffer(dst->length(), destinationOffset, size, 1, size)) {
      c.fail(CommandBufferErrorInvalidResource, "Buffer copy is outside a buffer");
      return;
    }
    std::memmove(dst->storageBytes() + destinationOffset, src->storageBytes() + sourceOffset, size);
  });
}

void BlitCommandEncoder::fillBuffer(const Buffer* buffer, NS::Range range, std::uint8_t value) {
  if (!encoding("fillBuffer")) return;
  Retained<Buffer> dst(buffer);
  buffer_->append([=](detail::PassContext& c) {
    if (!dst || !FitsBuffer(dst->length(), range.location, range.length, 1, range.length)) {
      c.fail(CommandBufferErrorInvalidResource, "Buffer fill is outside the buffer");
      return;
    }
    std::memset(dst->storageBytes() + range.location, value, range.length);
  });
}

}  // namespace MTL
