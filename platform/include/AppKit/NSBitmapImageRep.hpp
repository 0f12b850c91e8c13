// Bitmap representations of CGImages and their encoding as image files.
#pragma once
#include <CoreFoundation/CFData.h>
#include <CoreFoundation/CFDictionary.h>
#include <CoreGraphics/CGImage.h>
#include <Foundation/Foundation.hpp>

namespace NS {

enum BitmapImageFileType : UInteger {
  BitmapImageFileTypeTIFF = 0,
  BitmapImageFileTypeBMP = 1,
  BitmapImageFileTypeGIF = 2,
  BitmapImageFileTypeJPEG = 3,
  BitmapImageFileTypePNG = 4,
  BitmapImageFileTypeJPEG2000 = 5,
};

class BitmapImageRep : public Referencing<BitmapImageRep> {
 public:
  static BitmapImageRep* alloc();
  // Keeps a reference to the image; null (and the object released) without one.
  BitmapImageRep* initWithCGImage(CGImageRef image);
  size_t pixelsWide() const;
  size_t pixelsHigh() const;
  // The file's bytes (a new CFData the caller releases), or null when the
  // type cannot be written. PNG is the type this layer writes.
  CFDataRef representationUsingType(BitmapImageFileType type, CFDictionaryRef properties) const;

 private:
  BitmapImageRep() = default;
  ~BitmapImageRep() override;
  CGImageRef image_ = nullptr;
};

}  // namespace NS
