// The thumbnail generator: each request runs on a thread of its own and
// calls its completion there.
#include <QuickLookThumbnailing/QuickLookThumbnailing.hpp>
#include <sim/thumbnails.h>
#include <sys/stat.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct Generator {
  std::mutex mutex;
  std::condition_variable idle;
  bool fail = false;
  unsigned requests = 0;
  unsigned running = 0;
};

Generator& Gen() {
  static auto* g = new Generator;
  return *g;
}

// A 32×32 grey icon, as the system draws for a file type.
NS::Image* FileTypeIcon() {
  return NS::Image::createWithPixels(32, 32, std::vector<uint8_t>(32 * 32 * 4, 0x80));
}

void Complete(const QL::ThumbnailRequest& request, bool fail, const QL::ThumbnailCompletion& completion) {
  struct stat st;
  if (fail || stat(request.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    NS::Error* error = NS::Error::alloc()->init(NS::String::string("QLThumbnailErrorDomain", NS::UTF8StringEncoding),
                                                 fail ? 0 : 2, nullptr);
    completion(nullptr, error);
    error->release();
    return;
  }
  NS::Image* picture = NS::Image::createWithContentsOfFile(request.path.c_str());
  QL::ThumbnailRepresentation* rep =
      picture ? QL::ThumbnailRepresentation::create(QL::ThumbnailRepresentationTypeThumbnail, picture)
              : QL::ThumbnailRepresentation::create(QL::ThumbnailRepresentationTypeIcon, FileTypeIcon());
  completion(rep, nullptr);
  rep->release();
}

}  // namespace

namespace QL {

ThumbnailRepresentation* ThumbnailRepresentation::create(ThumbnailRepresentationType type, NS::Image* image) {
  return new ThumbnailRepresentation(type, image);
}

ThumbnailRepresentation::~ThumbnailRepresentation() {
  if (image_) image_->release();
}

ThumbnailGenerator* ThumbnailGenerator::sharedGenerator() {
  static ThumbnailGenerator generator;
  return &generator;
}

void ThumbnailGenerator::generateBestRepresentation(const ThumbnailRequest& request, ThumbnailCompletion completion) {
  bool fail;
  {
    std::lock_guard lock(Gen().mutex);
    fail = Gen().fail;
    Gen().requests++;
    Gen().running++;
  }
  std::thread([request, fail, completion = std::move(completion)] {
    Complete(request, fail, completion);
    std::lock_guard lock(Gen().mutex);
    if (--Gen().running == 0) Gen().idle.notify_all();
  }).detach();
}

}  // namespace QL

namespace qrb::sim::thumbnails {

void FailRequests(bool fail) {
  std::lock_guard lock(Gen().mutex);
  Gen().fail = fail;
}

unsigned RequestCount() {
  std::lock_guard lock(Gen().mutex);
  return Gen().requests;
}

void WaitIdle() {
  std::unique_lock lock(Gen().mutex);
  Gen().idle.wait(lock, [] { return Gen().running == 0; });
}

}  // namespace qrb::sim::thumbnails
