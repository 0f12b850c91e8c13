#include "capture_cards.h"

#include "capture_card_error.h"

namespace qrb::decklink {

std::vector<ListedDevice> CaptureCards::List() const {
  std::vector<ListedDevice> listed;
  for (const Device& d : EnumerateDevices()) listed.push_back({.id = d.id, .name = d.name, .embeddedAudio = d.embeddedAudio});
  return listed;
}

void CaptureCards::Start(const std::string& id) {
  if (inputs_.count(id)) return;
  std::vector<Device> devices = EnumerateDevices();
  const Device* device = nullptr;
  for (const Device& d : devices)
    if (d.id == id) device = &d;
  if (!device) throw CaptureCardError("Устройство DeckLink недоступно", E_FAIL);
  HRESULT result = S_OK;
  std::unique_ptr<Input, StopInputDeleter> input(Input::Open(*device, &result));
  if (!input) throw CaptureCardError("DeckLink не открыл вход", result);
  inputs_.emplace(id, std::move(input));
}

ReadOut CaptureCards::Read(const std::string& id, bool takeVideo, bool takeAudio) {
  auto it = inputs_.find(id);
  if (it == inputs_.end()) throw CaptureCardError("Захват DeckLink остановлен", E_FAIL);
  return it->second->Read(takeVideo, takeAudio);
}

}  // namespace qrb::decklink
