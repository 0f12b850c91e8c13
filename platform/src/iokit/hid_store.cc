#include "hid_store.h"

#include <Foundation/NSJSONSerialization.h>
#include <fcntl.h>
#include <sim/runtime_dir.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace qrb::iokit::hid_store {
namespace {

using qrb::cf::Ref;

CFStringRef Key(const char* text) { return CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8); }

void SetNumber(CFMutableDictionaryRef d, const char* key, long long value) {
  CFStringRef k = Key(key);
  CFNumberRef n = CFNumberCreate(nullptr, kCFNumberLongLongType, &value);
  CFDictionarySetValue(d, k, n);
  CFRelease(n);
  CFRelease(k);
}

const void* Get(CFDictionaryRef d, const char* key) {
  CFStringRef k = Key(key);
  const void* v = CFDictionaryGetValue(d, k);
  CFRelease(k);
  return v;
}

int IntOf(CFDictionaryRef d, const char* key) {
  const void* v = Get(d, key);
  int out = 0;
  if (v && CFGetTypeID(v) == CFNumberGetTypeID()) CFNumberGetValue(CFNumberRef(v), kCFNumberIntType, &out);
  return out;
}

std::string Utf8(CFStringRef s) {
  char buffer[64] = {};
  return CFStringGetCString(s, buffer, sizeof buffer, kCFStringEncodingUTF8) ? buffer : "";
}

std::vector<Service> Parse(const std::string& text) {
  std::vector<Service> out;
  if (text.empty()) return out;
  Ref<CFDataRef> data(CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(text.data()), CFIndex(text.size())));
  Ref<CFTypeRef> doc(NS::JSONSerialization::JSONObjectWithData(data.get()));
  if (!doc || CFGetTypeID(doc.get()) != CFArrayGetTypeID()) return out;
  CFArrayRef list = CFArrayRef(doc.get());
  for (CFIndex i = 0; i < CFArrayGetCount(list); ++i) {
    const void* item = CFArrayGetValueAtIndex(list, i);
    if (CFGetTypeID(item) != CFDictionaryGetTypeID()) continue;
    CFDictionaryRef d = CFDictionaryRef(item);
    const void* id = Get(d, "id");
    const void* props = Get(d, "properties");
    if (!id || CFGetTypeID(id) != CFStringGetTypeID() || !props || CFGetTypeID(props) != CFDictionaryGetTypeID())
      continue;
    Service s;
    s.id = std::strtoull(Utf8(CFStringRef(id)).c_str(), nullptr, 10);
    s.properties = Ref<CFDictionaryRef>::Retain(CFDictionaryRef(props));
    if (const void* m = Get(d, "mapping")) s.mapping = Ref<CFTypeRef>::Retain(m);
    s.refuse = IntOf(d, "refuse");
    s.attempts = IntOf(d, "attempts");
    s.refused = IntOf(d, "refused");
    out.push_back(std::move(s));
  }
  return out;
}

std::string Format(const std::vector<Service>& services) {
  Ref<CFMutableArrayRef> list(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
  for (const Service& s : services) {
    Ref<CFMutableDictionaryRef> d(
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    Ref<CFStringRef> id(Key(std::to_string(s.id).c_str()));
    CFStringRef k = Key("id");
    CFDictionarySetValue(d.get(), k, id.get());
    CFRelease(k);
    k = Key("properties");
    CFDictionarySetValue(d.get(), k, s.properties.get());
    CFRelease(k);
    if (s.mapping) {
      k = Key("mapping");
      CFDictionarySetValue(d.get(), k, s.mapping.get());
      CFRelease(k);
    }
    SetNumber(d.get(), "refuse", s.refuse);
    SetNumber(d.get(), "attempts", s.attempts);
    SetNumber(d.get(), "refused", s.refused);
    CFArrayAppendValue(list.get(), d.get());
  }
  Ref<CFDataRef> data(NS::JSONSerialization::dataWithJSONObject(list.get(), 0));
  if (!data) return "[]";
  return std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(data.get())), size_t(CFDataGetLength(data.get())));
}

int StoreFile() {
  static int fd = [] {
    const char* dir = qrb_runtime_dir();
    if (!dir) return -1;
    const std::string path = std::string(dir) + "/hid-event-services";
    int f = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (f < 0) std::perror("qrb: HID event-service store");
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

std::mutex store_mutex;

std::string ReadAll(int fd) {
  std::string text;
  char buffer[65536];
  off_t offset = 0;
  for (ssize_t n; (n = pread(fd, buffer, sizeof buffer, offset)) > 0; offset += n) text.append(buffer, size_t(n));
  return text;
}

}  // namespace

std::vector<Service> Load() {
  std::lock_guard guard(store_mutex);
  const int fd = StoreFile();
  if (fd < 0 || !LockFile(fd, F_RDLCK)) return {};
  std::vector<Service> out = Parse(ReadAll(fd));
  LockFile(fd, F_UNLCK);
  return out;
}

std::optional<Service> Find(uint64_t id) {
  for (Service& s : Load())
    if (s.id == id) return std::move(s);
  return std::nullopt;
}

bool Transact(const std::function<bool(std::vector<Service>&)>& change) {
  std::lock_guard guard(store_mutex);
  const int fd = StoreFile();
  if (fd < 0 || !LockFile(fd, F_WRLCK)) return false;
  std::vector<Service> services = Parse(ReadAll(fd));
  bool ok = true;
  if (change(services)) {
    const std::string out = Format(services);
    ok = ftruncate(fd, 0) == 0 && pwrite(fd, out.data(), out.size(), 0) == static_cast<ssize_t>(out.size());
  }
  LockFile(fd, F_UNLCK);
  return ok;
}

std::optional<std::string> ToJson(CFTypeRef value) {
  if (!value) return std::nullopt;
  const void* one[] = {value};
  Ref<CFArrayRef> wrapped(CFArrayCreate(nullptr, one, 1, &kCFTypeArrayCallBacks));
  Ref<CFDataRef> data(NS::JSONSerialization::dataWithJSONObject(wrapped.get(), 0));
  if (!data) return std::nullopt;
  std::string text(reinterpret_cast<const char*>(CFDataGetBytePtr(data.get())), size_t(CFDataGetLength(data.get())));
  return text.substr(1, text.size() - 2);
}

Ref<CFTypeRef> FromJson(const std::string& text) {
  const std::string wrapped = "[" + text + "]";
  Ref<CFDataRef> data(CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(wrapped.data()), CFIndex(wrapped.size())));
  Ref<CFTypeRef> doc(NS::JSONSerialization::JSONObjectWithData(data.get()));
  if (!doc || CFGetTypeID(doc.get()) != CFArrayGetTypeID() || CFArrayGetCount(CFArrayRef(doc.get())) != 1) return {};
  return Ref<CFTypeRef>::Retain(CFArrayGetValueAtIndex(CFArrayRef(doc.get()), 0));
}

}  // namespace qrb::iokit::hid_store
