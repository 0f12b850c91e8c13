// The system's thumbnail generator: the best representation of a file,
// delivered on a generator thread. A file that decodes as a still picture
// gives a thumbnail of it; any other readable file gives the file type's
// icon; a missing file gives an error. Tests make requests fail through
// sim/thumbnails.h.
#pragma once
#include <AppKit/NSImage.hpp>
#include <Foundation/Foundation.hpp>

#include <functional>
#include <string>

namespace QL {

enum ThumbnailRepresentationType : NS::Integer {
  ThumbnailRepresentationTypeIcon = 0,
  ThumbnailRepresentationTypeLowQualityThumbnail = 1,
  ThumbnailRepresentationTypeThumbnail = 2,
};

enum ThumbnailRequestRepresentationTypes : NS::UInteger {
  ThumbnailRequestRepresentationTypeIcon = 1 << 0,
  ThumbnailRequestRepresentationTypeLowQualityThumbnail = 1 << 1,
  ThumbnailRequestRepresentationTypeThumbnail = 1 << 2,
  ThumbnailRequestRepresentationTypeAll = ~NS::UInteger(0),
};

struct ThumbnailRequest {
  std::string path;
  CGSize size{};
  double scale = 1.0;
  NS::UInteger representationTypes = ThumbnailRequestRepresentationTypeAll;
};

class ThumbnailRepresentation : public NS::Referencing<ThumbnailRepresentation> {
 public:
  static ThumbnailRepresentation* create(ThumbnailRepresentationType type, NS::Image* image);
  ThumbnailRepresentationType type() const { return type_; }
  NS::Image* NSImage() const { return image_; }

 private:
  ThumbnailRepresentation(ThumbnailRepresentationType type, NS::Image* image) : type_(type), image_(image) {}
  ~ThumbnailRepresentation() override;
  ThumbnailRepresentationType type_;
  NS::Image* image_;  // retained, may be null
};

// The completion gets the representation or an error (the other null).
using ThumbnailCompletion = std::function<void(ThumbnailRepresentation*, NS::Error*)>;

class ThumbnailGenerator {
 public:
  static ThumbnailGenerator* sharedGenerator();
  void generateBestRepresentation(const ThumbnailRequest& request, ThumbnailCompletion completion);
};

}  // namespace QL
