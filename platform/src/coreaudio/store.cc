#include "store.h"

#include <fcntl.h>
#include <sim/runtime_dir.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <sstream>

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

int StoreFile() {
  static int fd = [] {
    const char* dir = qrb_runtime_dir();
    if (!dir) return -1;
    std::string path = std::string(dir) + "/audio-server-objects";
    int f = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (f < 0) std::perror("qrb: audio server store");
    return f;
  }();
  return fd;
}

bool LockFile(int fd, short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  int r;
  do r = fcntl(fd, F_SETLKW, &fl);
  while (r != 0 && errno == EINTR);
  return r == 0;
}

// Runs `change` on the contents under the file lock (and this process's
// mutex) and writes them back when it answers true.
bool Transact(const std::function<bool(Contents&)>& change) {
  static std::mutex mutex;
  std::lock_guard guard(mutex);
  int fd = StoreFile();
  if (fd < 0 || !LockFile(fd, F_WRLCK)) return false;
  std::string text;
  char buffer[4096];
  off_t offset = 0;
  for (ssize_t n; (n = pread(fd, buffer, sizeof buffer, offset)) > 0; offset += n) text.append(buffer, size_t(n));
  Contents contents = Parse(text);
  bool write = change(contents);
  bool ok = true;
  if (write) {
    std::string out = Format(contents);
    ok = ftruncate(fd, 0) == 0 && pwrite(fd, out.data(), out.size(), 0) == static_cast<ssize_t>(out.size());
  }
  LockFile(fd, F_UNLCK);
  return ok;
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
