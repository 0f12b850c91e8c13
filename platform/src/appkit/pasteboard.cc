// The general pasteboard: text and image contents under one lock.
#include <AppKit/NSPasteboard.hpp>
#include <sim/pasteboard.h>
#include <string.h>

#include <mutex>

namespace {

struct Board {
  std::mutex mutex;
  qrb::sim::pasteboard::Contents contents;
  bool refuse = false;
};

Board& TheBoard() {
  static auto* board = new Board;
  return *board;
}

}  // namespace

namespace NS {

Pasteboard* Pasteboard::generalPasteboard() {
  static Pasteboard general;
  return &general;
}

Integer Pasteboard::changeCount() const {
  std::lock_guard lock(TheBoard().mutex);
  return TheBoard().contents.changeCount;
}

Integer Pasteboard::clearContents() {
  Board& b = TheBoard();
  std::lock_guard lock(b.mutex);
  b.contents.text.reset();
  b.contents.png.clear();
  return ++b.contents.changeCount;
}

bool Pasteboard::setString(const std::string& text, const char* type) {
  Board& b = TheBoard();
  std::lock_guard lock(b.mutex);
  if (b.refuse || !type || strcmp(type, PasteboardTypeString) != 0) return false;
  b.contents.text = text;
  b.contents.changeCount++;
  return true;
}

std::optional<std::string> Pasteboard::stringForType(const char* type) const {
  Board& b = TheBoard();
  std::lock_guard lock(b.mutex);
  if (!type || strcmp(type, PasteboardTypeString) != 0) return std::nullopt;
  return b.contents.text;
}

}  // namespace NS

namespace qrb::sim::pasteboard {

void PutImage(std::vector<unsigned char> png) {
  Board& b = TheBoard();
  std::lock_guard lock(b.mutex);
  b.contents.text.reset();
  b.contents.png = std::move(png);
  b.contents.changeCount++;
}

void PutText(const std::string& text) {
  Board& b = TheBoard();
  std::lock_guard lock(b.mutex);
  b.contents.png.clear();
  b.contents.text = text;
  b.contents.changeCount++;
}

void RefuseWrites(bool refuse) {
  std::lock_guard lock(TheBoard().mutex);
  TheBoard().refuse = refuse;
}

Contents Read() {
  std::lock_guard lock(TheBoard().mutex);
  return TheBoard().contents;
}

void Reset() {
  Board& b = TheBoard();
  std::lock_guard lock(b.mutex);
  b.contents.text.reset();
  b.contents.png.clear();
  b.refuse = false;
}

}  // namespace qrb::sim::pasteboard
