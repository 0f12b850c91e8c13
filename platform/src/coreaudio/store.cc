#include "store.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>

#include "../runtime/locked_file.h"

namespace qrb::coreaudio::store {
namespace {

// The whole file as the store holds it.
struct Contents {
  AudioObjectID lastID = 0;
  std::vector<TapRecord> taps;
  std::vector<AggregateRecord> aggregates;
};

// Fields are separated by tabs, list items by commas; these, '%' and line
// ends are written as %XX.
std::string Escape(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '\t' || c == '\n' || c == '\r' || c == ',' || c == '%') {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::strtoul(text.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  if (!text.empty() && text.back() == separator) parts.emplace_back();
  return parts;
}

std::string JoinStrings(const std::vector<std::string>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + Escape(items[i]);
  return out;
}

std::string JoinIDs(const std::vector<AudioObjectID>& ids) {
  std::string out;
  for (size_t i = 0; i < ids.size(); ++i) out += (i ? "," : "") + std::to_string(ids[i]);
  return out;
}

std::vector<std::string> SplitStrings(const std::string& text) {
  std::vector<std::string> items;
  if (text.empty()) return items;
  for (const std::string& item : Split(text, ',')) items.push_back(Unescape(item));
  return items;
}

std::vector<AudioObjectID> SplitIDs(const std::string& text) {
  std::vector<AudioObjectID> ids;
  if (text.empty()) return ids;
  for (const std::string& item : Split(text, ',')) ids.push_back(static_cast<AudioObjectID>(std::strtoul(item.c_str(), nullptr, 10)));
  return ids;
}

unsigned long Number(const std::string& text) { return std::strtoul(text.c_str(), nullptr, 10); }

Contents Parse(const std::string& text) {
  Contents contents;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f = Split(line, '\t');
    if (f.size() == 2 && f[0] == "last") {
      contents.lastID = static_cast<AudioObjectID>(Number(f[1]));
    } else if (f.size() == 11 && f[0] == "tap") {
      contents.taps.push_back(TapRecord{
          .id = static_cast<AudioObjectID>(Number(f[1])),
          .owner = static_cast<pid_t>(Number(f[2])),
          .uid = Unescape(f[3]),
          .name = Unescape(f[4]),
          .uuid = Unescape(f[5]),
          .isPrivate = f[6] == "1",
          .exclusive = f[7] == "1",
          .muteBehavior = static_cast<int>(Number(f[8])),
          .processes = SplitIDs(f[9]),
          .bundleIDs = SplitStrings(f[10]),
      });
    } else if (f.size() == 7 && f[0] == "aggregate") {
      contents.aggregates.push_back(AggregateRecord{
          .id = static_cast<AudioObjectID>(Number(f[1])),
          .owner = static_cast<pid_t>(Number(f[2])),
          .uid = Unescape(f[3]),
          .name = Unescape(f[4]),
          .isPrivate = f[5] == "1",
          .tapUIDs = SplitStrings(f[6]),
      });
    }
  }
  return contents;
}

std::string Format(const Contents& c) {
  std::string out = "last\t" + std::to_string(c.lastID) + "\n";
  for (const TapRecord& t : c.taps)
    out += "tap\t" + std::to_string(t.id) + "\t" + std::to_string(t.owner) + "\t" + Escape(t.uid) + "\t" +
           Escape(t.name) + "\t" + Escape(t.uuid) + "\t" + (t.isPrivate ? "1" : "0") + "\t" +
           (t.exclusive ? "1" : "0") + "\t" + std::to_string(t.muteBehavior) + "\t" + JoinIDs(t.processes) + "\t" +
           JoinStrings(t.bundleIDs) + "\n";
  for (const AggregateRecord& a : c.aggregates)
    out += "aggregate\t" + std::to_string(a.id) + "\t" + std::to_string(a.owner) + "\t" + Escape(a.uid) + "\t" +
           Escape(a.name) + "\t" + (a.isPrivate ? "1" : "0") + "\t" + JoinStrings(a.tapUIDs) + "\n";
  return out;
}

constinit qrb::runtime::LockedFile store_file{"audio-server-objects", "qrb: audio server store"};

// Runs `change` on the contents under the file lock and writes them back
// when it answers true.
bool Transact(const std::function<bool(Contents&)>& change) {
  return store_file.Transact([&](std::string& text) {
    Contents contents = Parse(text);
    if (!change(contents)) return false;
    text = Format(contents);
    return true;
  });
}

template <class Record>
void Put(std::vector<Record>& records, const Record& record) {
  for (Record& r : records)
    if (r.id == record.id) {
      r = record;
      return;
    }
  records.push_back(record);
}

template <class Record>
bool Remove(std::vector<Record>& records, AudioObjectID id) {
  for (auto it = records.begin(); it != records.end(); ++it)
    if (it->id == id) {
      records.erase(it);
      return true;
    }
  return false;
}

}  // namespace

AudioObjectID NewObjectID() {
  AudioObjectID id = 0;
  Transact([&](Contents& c) {
    // Ids below 16 are the system's own objects.
    c.lastID = c.lastID < 16 ? 16 : c.lastID + 1;
    if (c.lastID == 0) c.lastID = 16;
    id = c.lastID;
    return true;
  });
  return id;
}

void PutTap(const TapRecord& tap) {
  Transact([&](Contents& c) {
    Put(c.taps, tap);
    return true;
  });
}

void PutAggregate(const AggregateRecord& aggregate) {
  Transact([&](Contents& c) {
    Put(c.aggregates, aggregate);
    return true;
  });
}

bool RemoveTap(AudioObjectID id) {
  bool removed = false;
  Transact([&](Contents& c) { return removed = Remove(c.taps, id); });
  return removed;
}

bool RemoveAggregate(AudioObjectID id) {
  bool removed = false;
  Transact([&](Contents& c) { return removed = Remove(c.aggregates, id); });
  return removed;
}

std::vector<TapRecord> Taps() {
  std::vector<TapRecord> taps;
  Transact([&](Contents& c) {
    taps = c.taps;
    return false;
  });
  return taps;
}

std::vector<AggregateRecord> Aggregates() {
  std::vector<AggregateRecord> aggregates;
  Transact([&](Contents& c) {
    aggregates = c.aggregates;
    return false;
  });
  return aggregates;
}

}  // namespace qrb::coreaudio::store
