// The simulated keyboard layout: display texts by key code and modifier
// state, set by tests.
#include <Carbon/Carbon.h>
#include <sim/keyboard_layout.h>

#include <map>
#include <mutex>
#include <utility>

namespace {

struct Layout {
  std::mutex mutex;
  std::map<std::pair<uint16_t, uint32_t>, std::u16string> texts;
  std::map<std::pair<uint16_t, uint32_t>, qrb::sim::keyboard_layout::Typed> typed;
  std::map<std::pair<std::string, std::string>, std::string> compositions;
};

Layout& TheLayout() {
  static auto* layout = new Layout;
  return *layout;
}

std::u16string ToUtf16(const std::string& text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = text[i];
    uint32_t cp = c;
    int extra = c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : c >= 0xc0 ? 1 : 0;
    if (extra) cp = c & (0x3f >> extra);
    for (int k = 1; k <= extra && i + k < text.size(); k++) cp = cp << 6 | (text[i + k] & 0x3f);
    i += extra + 1;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += char16_t(0xd800 + (cp >> 10));
      out += char16_t(0xdc00 + (cp & 0x3ff));
    } else {
      out += char16_t(cp);
    }
  }
  return out;
}

}  // namespace

extern "C" {

const CFStringRef kTISPropertyUnicodeKeyLayoutData = CFSTR("TISPropertyUnicodeKeyLayoutData");

TISInputSourceRef TISCopyCurrentKeyboardInputSource(void) {
  static const UInt8 kName[] = "com.apple.keylayout.US";
  return CFDataCreate(nullptr, kName, sizeof(kName) - 1);
}

void* TISGetInputSourceProperty(TISInputSourceRef source, CFStringRef property) {
  if (!source || !property || !CFEqual(property, kTISPropertyUnicodeKeyLayoutData)) return nullptr;
  return const_cast<void*>(source);
}

UInt8 LMGetKbdType(void) { return 40; }

OSStatus UCKeyTranslate(const UCKeyboardLayout* layout, UInt16 virtualKeyCode, UInt16 keyAction,
                        UInt32 modifierKeyState, UInt32, OptionBits, UInt32* deadKeyState,
                        UniCharCount maxStringLength, UniCharCount* actualStringLength, UniChar unicodeString[]) {
  if (!layout || !actualStringLength || !deadKeyState) return -50;  // paramErr
  *actualStringLength = 0;
  if (keyAction != kUCKeyActionDisplay) return 0;
  Layout& l = TheLayout();
  std::lock_guard lock(l.mutex);
  auto it = l.texts.find({virtualKeyCode, modifierKeyState});
  if (it == l.texts.end()) return 0;
  if (it->second.size() > maxStringLength) return kUCOutputBufferTooSmall;
  for (size_t i = 0; i < it->second.size(); i++) unicodeString[i] = it->second[i];
  *actualStringLength = it->second.size();
  return 0;
}

}  // extern "C"

namespace qrb::sim::keyboard_layout {

void SetDisplayText(uint16_t keyCode, uint32_t modifierState, const std::string& text) {
  std::lock_guard lock(TheLayout().mutex);
  if (text.empty())
    TheLayout().texts.erase({keyCode, modifierState});
  else
    TheLayout().texts[{keyCode, modifierState}] = ToUtf16(text);
}

void SetCharacters(uint16_t keyCode, uint32_t modifierState, const std::string& text) {
  std::lock_guard lock(TheLayout().mutex);
  if (text.empty())
    TheLayout().typed.erase({keyCode, modifierState});
  else
    TheLayout().typed[{keyCode, modifierState}] = Typed{text, false};
}

void SetDeadKey(uint16_t keyCode, uint32_t modifierState, const std::string& accent) {
  std::lock_guard lock(TheLayout().mutex);
  TheLayout().typed[{keyCode, modifierState}] = Typed{accent, true};
}

void SetComposition(const std::string& accent, const std::string& text, const std::string& composed) {
  std::lock_guard lock(TheLayout().mutex);
  TheLayout().compositions[{accent, text}] = composed;
}

Typed TypedText(uint16_t keyCode, uint32_t modifierState) {
  std::lock_guard lock(TheLayout().mutex);
  auto it = TheLayout().typed.find({keyCode, modifierState});
  return it == TheLayout().typed.end() ? Typed{} : it->second;
}

std::string Composition(const std::string& accent, const std::string& text) {
  std::lock_guard lock(TheLayout().mutex);
  auto it = TheLayout().compositions.find({accent, text});
  return it == TheLayout().compositions.end() ? std::string() : it->second;
}

void Reset() {
  std::lock_guard lock(TheLayout().mutex);
  TheLayout().texts.clear();
  TheLayout().typed.clear();
  TheLayout().compositions.clear();
}

}  // namespace qrb::sim::keyboard_layout
