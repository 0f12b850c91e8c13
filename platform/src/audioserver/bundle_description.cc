// Reads a driver's bundle description: an XML property list of which only the
// value types a bundle description uses are understood (dict, array, string,
// and the scalars, which are kept as text).
#include <sim/audio_server_host.h>

#include "../foundation/plist_strings.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace sim {
namespace {

struct PlistValue {
  enum class Kind { kString, kArray, kDict, kScalar } kind = Kind::kString;
  std::string text;
  std::vector<PlistValue> items;
  std::vector<std::pair<std::string, PlistValue>> entries;

  const PlistValue* Find(const std::string& key) const {
    for (const auto& [name, value] : entries)
      if (name == key) return &value;
    return nullptr;
  }
};

class PlistReader {
 public:
  PlistReader(std::string text, std::string path) : text_(std::move(text)), path_(std::move(path)) {}

  PlistValue ReadDocument() {
    SkipMarkup();
    std::string tag = ReadTag();
    if (tag.rfind("plist", 0) != 0) Fail("the document is not a property list");
    PlistValue root = ReadValue(ReadTagSkippingMarkup());
    if (ReadTagSkippingMarkup() != "/plist") Fail("expected </plist>");
    return root;
  }

  [[noreturn]] void Fail(const std::string& what) const {
    throw std::runtime_error("bundle description " + path_ + ": " + what);
  }

 private:
  // Skips white space, the XML declaration, the document type and comments.
  void SkipMarkup() {
    for (;;) {
      while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
      if (text_.compare(pos_, 4, "<!--") == 0) {
        SkipPast("-->");
      } else if (text_.compare(pos_, 2, "<?") == 0 || text_.compare(pos_, 2, "<!") == 0) {
        SkipPast(">");
      } else {
        return;
      }
    }
  }

  void SkipPast(const char* end) {
    size_t found = text_.find(end, pos_);
    if (found == std::string::npos) Fail("unterminated markup");
    pos_ = found + std::char_traits<char>::length(end);
  }

  // The text inside the next <...>, which must start here.
  std::string ReadTag() {
    if (pos_ >= text_.size() || text_[pos_] != '<') Fail("expected an element");
    size_t end = text_.find('>', pos_);
    if (end == std::string::npos) Fail("unterminated element");
    std::string tag = text_.substr(pos_ + 1, end - pos_ - 1);
    pos_ = end + 1;
    return tag;
  }

  std::string ReadTagSkippingMarkup() {
    SkipMarkup();
    return ReadTag();
  }

  // Character data up to the closing tag </name>, with entities decoded.
  std::string ReadText(const std::string& name) {
    size_t end = text_.find("</" + name + ">", pos_);
    if (end == std::string::npos) Fail("missing </" + name + ">");
    std::string raw = text_.substr(pos_, end - pos_);
    pos_ = end + name.size() + 3;
    return Decode(raw);
  }

  std::string Decode(const std::string& raw) const {
    static const std::pair<const char*, char> kEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    for (size_t i = 0; i < raw.size();) {
      if (raw[i] != '&') {
        out += raw[i++];
        continue;
      }
      bool known = false;
      for (const auto& [entity, ch] : kEntities) {
        size_t length = std::char_traits<char>::length(entity);
        if (raw.compare(i, length, entity) == 0) {
          out += ch;
          i += length;
          known = true;
          break;
        }
      }
      if (!known) Fail("unsupported character reference");
    }
    return out;
  }

  PlistValue ReadValue(const std::string& tag) {
    PlistValue value;
    if (tag == "string" || tag == "integer" || tag == "real" || tag == "date") {
      value.kind = tag == "string" ? PlistValue::Kind::kString : PlistValue::Kind::kScalar;
      value.text = ReadText(tag);
    } else if (tag == "string/") {
      value.kind = PlistValue::Kind::kString;
    } else if (tag == "true/" || tag == "false/") {
      value.kind = PlistValue::Kind::kScalar;
      value.text = tag.substr(0, tag.size() - 1);
    } else if (tag == "array" || tag == "array/") {
      value.kind = PlistValue::Kind::kArray;
      if (tag == "array")
        for (std::string next = ReadTagSkippingMarkup(); next != "/array"; next = ReadTagSkippingMarkup())
          value.items.push_back(ReadValue(next));
    } else if (tag == "dict" || tag == "dict/") {
      value.kind = PlistValue::Kind::kDict;
      if (tag == "dict")
        for (std::string next = ReadTagSkippingMarkup(); next != "/dict"; next = ReadTagSkippingMarkup()) {
          if (next != "key") Fail("expected <key> in a dictionary, found <" + next + ">");
          std::string key = ReadText("key");
          value.entries.emplace_back(key, ReadValue(ReadTagSkippingMarkup()));
        }
    } else {
      Fail("unsupported element <" + tag + ">");
    }
    return value;
  }

  std::string text_;
  std::string path_;
  size_t pos_ = 0;
};

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

const PlistValue& Require(const PlistReader& reader, const PlistValue& dict, const std::string& key,
                          PlistValue::Kind kind) {
  const PlistValue* value = dict.Find(key);
  if (!value || value->kind != kind) reader.Fail("missing or malformed " + key);
  return *value;
}

}  // namespace

std::string AudioUUIDString(CFUUIDRef uuid) {
  CFUUIDBytes b = CFUUIDGetUUIDBytes(uuid);
  const UInt8 bytes[16] = {b.byte0, b.byte1, b.byte2,  b.byte3,  b.byte4,  b.byte5,  b.byte6,  b.byte7,
                           b.byte8, b.byte9, b.byte10, b.byte11, b.byte12, b.byte13, b.byte14, b.byte15};
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 15];
  }
  return text;
}

AudioDriverBundle ReadAudioDriverBundle(const std::string& descriptionPath) {
  std::ifstream file(descriptionPath, std::ios::binary);
  if (!file) throw std::runtime_error("bundle description " + descriptionPath + ": cannot be read");
  std::stringstream content;
  content << file.rdbuf();
  PlistReader reader(content.str(), descriptionPath);
  PlistValue root = reader.ReadDocument();
  if (root.kind != PlistValue::Kind::kDict) reader.Fail("the top level is not a dictionary");

  AudioDriverBundle bundle;
  bundle.identifier = Require(reader, root, "CFBundleIdentifier", PlistValue::Kind::kString).text;
  std::string executable = Require(reader, root, "CFBundleExecutable", PlistValue::Kind::kString).text;
  if (executable.empty() || executable.find('/') != std::string::npos)
    reader.Fail("CFBundleExecutable must name a file beside the description");
  size_t slash = descriptionPath.rfind('/');
  bundle.executablePath =
      (slash == std::string::npos ? std::string() : descriptionPath.substr(0, slash + 1)) + executable;

  // The first factory registered for the audio-server plug-in type.
  const PlistValue& types = Require(reader, root, "CFPlugInTypes", PlistValue::Kind::kDict);
  const std::string wanted = AudioUUIDString(kAudioServerPlugInTypeUUID);
  const PlistValue* factories = nullptr;
  for (const auto& [type, list] : types.entries)
    if (Upper(type) == wanted) factories = &list;
  if (!factories || factories->kind != PlistValue::Kind::kArray || factories->items.empty() ||
      factories->items.front().kind != PlistValue::Kind::kString)
    reader.Fail("no factory registered for the audio-server plug-in type " + wanted);
  bundle.factoryUUID = Upper(factories->items.front().text);

  const PlistValue& names = Require(reader, root, "CFPlugInFactories", PlistValue::Kind::kDict);
  for (const auto& [uuid, name] : names.entries)
    if (Upper(uuid) == bundle.factoryUUID && name.kind == PlistValue::Kind::kString) bundle.factoryName = name.text;
  if (bundle.factoryName.empty()) reader.Fail("CFPlugInFactories names no function for " + bundle.factoryUUID);
  return bundle;
}

}  // namespace sim

namespace qrb::foundation {

std::vector<std::pair<std::string, std::string>> ReadPropertyListStrings(const std::string& path) {
  std::vector<std::pair<std::string, std::string>> strings;
  std::ifstream file(path, std::ios::binary);
  if (!file) return strings;
  std::stringstream content;
  content << file.rdbuf();
  try {
    sim::PlistReader reader(content.str(), path);
    sim::PlistValue root = reader.ReadDocument();
    for (const auto& [key, value] : root.entries)
      if (value.kind == sim::PlistValue::Kind::kString) strings.emplace_back(key, value.text);
  } catch (const std::runtime_error&) {
    strings.clear();
  }
  return strings;
}

}  // namespace qrb::foundation
