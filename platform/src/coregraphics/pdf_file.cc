#include "pdf_file.h"

#include <cpp/poppler-document.h>
#include <cpp/poppler-global.h>
#include <cpp/poppler-page.h>
#include <poppler.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace qrb::cg {

namespace {

// poppler reports syntax problems through a process-wide callback that prints
// to standard error by default; callers learn of failures from results.
void ignorePopplerMessage(const std::string&, void*) {}

void quietPoppler() {
  static std::once_flag once;
  std::call_once(once, [] { poppler::set_debug_error_function(ignorePopplerMessage, nullptr); });
}

CGRect toRect(const poppler::rectf& r) { return CGRectMake(r.x(), r.y(), r.width(), r.height()); }

// The bytes of a regular file.
bool readWholeFile(const std::string& path, std::vector<char>* bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  bytes->clear();
  char chunk[1 << 16];
  while (ok) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    bytes->insert(bytes->end(), chunk, chunk + n);
  }
  ::close(fd);
  return ok;
}

}  // namespace

std::shared_ptr<PdfFile> PdfFile::open(const std::string& path, OpenResult* result) {
  quietPoppler();
  std::shared_ptr<PdfFile> file(new PdfFile);
  if (!readWholeFile(path, &file->bytes_)) {
    *result = OpenResult::Unreadable;
    return nullptr;
  }
  if (file->bytes_.empty() || file->bytes_.size() > size_t(INT_MAX)) {
    *result = OpenResult::Damaged;
    return nullptr;
  }
  file->document_.reset(poppler::document::load_from_raw_data(file->bytes_.data(), int(file->bytes_.size())));
  if (!file->document_) {
    *result = OpenResult::Damaged;
    return nullptr;
  }
  *result = OpenResult::Opened;
  return file;
}

PdfFile::~PdfFile() {
  for (PopplerPage* page : pages_) {
    if (page) g_object_unref(page);
  }
  if (drawing_) g_object_unref(drawing_);
}

bool PdfFile::locked() const { return document_->is_locked(); }

int PdfFile::pageCount() const { return locked() ? 0 : document_->pages(); }

std::string PdfFile::title() const {
  if (locked()) return {};
  const poppler::byte_array utf8 = document_->get_title().to_utf8();
  return std::string(utf8.begin(), utf8.end());
}

PdfPageGeometry PdfFile::geometry(int index) const {
  std::unique_ptr<poppler::page> page(document_->create_page(index));
  if (!page) return {CGRectNull, CGRectNull, 0};
  int rotation = 0;
  switch (page->orientation()) {
    case poppler::page::landscape: rotation = 90; break;
    case poppler::page::upside_down: rotation = 180; break;
    case poppler::page::seascape: rotation = 270; break;
    default: break;
  }
  return {toRect(page->page_rect(poppler::media_box)), toRect(page->page_rect(poppler::crop_box)), rotation};
}

PopplerPage* PdfFile::drawablePage(int index) {
  if (locked() || index < 0 || index >= pageCount()) return nullptr;
  std::call_once(drawingOpened_, [this] {
    // The bytes outlive the GLib document: the file owns both.
    GBytes* bytes = g_bytes_new_static(bytes_.data(), bytes_.size());
    drawing_ = poppler_document_new_from_bytes(bytes, nullptr, nullptr);
    g_bytes_unref(bytes);
    std::lock_guard<std::mutex> lock(pagesLock_);
    pages_.assign(size_t(pageCount()), nullptr);
  });
  if (!drawing_) return nullptr;
  std::lock_guard<std::mutex> lock(pagesLock_);
  if (!pages_[size_t(index)]) pages_[size_t(index)] = poppler_document_get_page(drawing_, index);
  return pages_[size_t(index)];
}

}  // namespace qrb::cg
