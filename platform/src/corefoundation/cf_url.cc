// File URLs. A URL keeps the path it was made from and that path made
// absolute against the folder current at creation.
#include <CoreFoundation/CFRuntime.h>
#include <CoreFoundation/CFString.h>
#include <CoreFoundation/CFURL.h>

#include <unistd.h>

#include <cstring>
#include <string>

namespace qrb::cf {

namespace {

class Url : public Object {
 public:
  static CFTypeID StaticTypeID() {
    static const CFTypeID id = RegisterType("CFURL");
    return id;
  }
  Url(std::string given, std::string absolute, bool directory)
      : Object(StaticTypeID()), given_(std::move(given)), absolute_(std::move(absolute)), directory_(directory) {}

  const std::string& given() const { return given_; }
  const std::string& absolute() const { return absolute_; }
  bool directory() const { return directory_; }

  bool Equal(const Object& other) const override {
    const auto& o = static_cast<const Url&>(other);
    return absolute_ == o.absolute_ && directory_ == o.directory_;
  }
  CFHashCode Hash() const override { return std::hash<std::string>()(absolute_); }
  std::string Describe() const override { return "file://" + absolute_; }

 private:
  std::string given_;
  std::string absolute_;
  bool directory_;
};

std::string currentFolder() {
  std::string folder(256, '\0');
  while (!::getcwd(folder.data(), folder.size())) {
    if (errno != ERANGE) return "/";
    folder.resize(folder.size() * 2);
  }
  folder.resize(std::strlen(folder.c_str()));
  return folder;
}

CFURLRef newFileUrl(std::string path, bool directory) {
  if (path.empty() || path.find('\0') != std::string::npos) return nullptr;
  std::string absolute = path;
  if (absolute.front() != '/') {
    std::string folder = currentFolder();
    if (folder.back() != '/') folder += '/';
    absolute = folder + absolute;
  }
  return AsRef<CFURLRef>(new Url(std::move(path), std::move(absolute), directory));
}

CFStringRef newString(const std::string& utf8) {
  return CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(utf8.data()),
                                 CFIndex(utf8.size()), kCFStringEncodingUTF8, false);
}

}  // namespace

}  // namespace qrb::cf

using qrb::cf::Cast;
using qrb::cf::Url;

extern "C" {

CFTypeID CFURLGetTypeID(void) { return Url::StaticTypeID(); }

CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef, const UInt8* buffer, CFIndex buffer_length,
                                                 Boolean is_directory) {
  if (!buffer || buffer_length <= 0) return nullptr;
  return qrb::cf::newFileUrl(std::string(reinterpret_cast<const char*>(buffer), size_t(buffer_length)),
                             is_directory);
}

CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef, CFStringRef file_path, CFURLPathStyle path_style,
                                       Boolean is_directory) {
  const auto* path = Cast<qrb::cf::String>(file_path);
  if (!path || path_style != kCFURLPOSIXPathStyle) return nullptr;
  return qrb::cf::newFileUrl(std::string(path->utf8()), is_directory);
}

Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean resolve_against_base, UInt8* buffer,
                                         CFIndex max_buf_len) {
  const auto* u = Cast<Url>(url);
  if (!u || !buffer || max_buf_len <= 0) return false;
  const std::string& path = resolve_against_base ? u->absolute() : u->given();
  if (path.size() + 1 > size_t(max_buf_len)) return false;
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return true;
}

CFStringRef CFURLCopyFileSystemPath(CFURLRef url, CFURLPathStyle path_style) {
  const auto* u = Cast<Url>(url);
  if (!u || path_style != kCFURLPOSIXPathStyle) return nullptr;
  return qrb::cf::newString(u->absolute());
}

CFStringRef CFURLCopyLastPathComponent(CFURLRef url) {
  const auto* u = Cast<Url>(url);
  if (!u) return nullptr;
  const std::string& path = u->absolute();
  const size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return qrb::cf::newString("/");
  const size_t start = path.find_last_of('/', end) + 1;
  return qrb::cf::newString(path.substr(start, end - start + 1));
}

Boolean CFURLHasDirectoryPath(CFURLRef url) {
  const auto* u = Cast<Url>(url);
  return u && u->directory();
}

}  // extern "C"
