// A failure of the capture-card input: its message and the HRESULT that the
// host sees in parentheses after it.
#pragma once
#include <DeckLinkAPI/DeckLinkAPI.h>

#include <stdexcept>
#include <string>

namespace qrb::decklink {

class CaptureCardError : public std::runtime_error {
 public:
  CaptureCardError(const std::string& message, HRESULT result) : std::runtime_error(message), result_(result) {}
  HRESULT result() const { return result_; }

 private:
  HRESULT result_;
};

}  // namespace qrb::decklink
