// The capture-card inputs opened by the host, by device id. Used from the
// host's JavaScript thread only. Failures throw CaptureCardError.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "decklink_input.h"

namespace qrb::decklink {

struct ListedDevice {
  std::string id, name;
  bool embeddedAudio = false;
};

class CaptureCards {
 public:
  std::vector<ListedDevice> List() const;
  // Opens the device's input; a second start of an open id does nothing.
  void Start(const std::string& id);
  ReadOut Read(const std::string& id, bool takeVideo, bool takeAudio);
  // Closes the input; an id that is not open is ignored.
  void Stop(const std::string& id) { inputs_.erase(id); }

 private:
  std::map<std::string, std::unique_ptr<Input, StopInputDeleter>> inputs_;
};

}  // namespace qrb::decklink
