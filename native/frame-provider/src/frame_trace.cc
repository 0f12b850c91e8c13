#include "frame_provider/frame_trace.h"

#include <fcntl.h>
#include <mach/mach_time.h>
#include <pthread/pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr size_t kPathCapacity = 1024;

// This plug-in's view of the trace files, built once on first use.
struct QRBTraceState {
  uint8_t* control = nullptr;  // the collector's control file, 4096 bytes
  uint8_t* records = nullptr;  // this process's record file
  uint32_t numer = 0;
  uint32_t denom = 0;

  QRBTraceState();
};

uint64_t TicksToNs(uint64_t ticks, uint32_t numer, uint32_t denom) {
  if (denom == 0) return 0;
  return static_cast<uint64_t>(static_cast<unsigned __int128>(ticks) * numer / denom);
}

// The trace directory, opened only when it belongs to the user running us,
// so that nobody else can plant files where we create and write ours.
int OpenOwnDirectory(const char* path) {
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
    close(fd);
    return -1;
  }
  return fd;
}

// The control file maps 4096 bytes; both window fields must lie inside the
// file, or reading them would fault.
uint8_t* MapControl(int dir) {
  int fd = openat(dir, "control", O_RDWR | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  void* map = MAP_FAILED;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      st.st_size >= static_cast<off_t>(kQrbTraceControlEndOffset + sizeof(uint64_t))) {
    map = mmap(nullptr, kQrbTraceControlSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  }
  close(fd);
  return map == MAP_FAILED ? nullptr : static_cast<uint8_t*>(map);
}

// "<pid>.bin": never through a symbolic link, only a regular file of ours,
// mode 0600. A file left by an earlier process with the same id is reused.
uint8_t* MapRecords(int dir, const char* name) {
  int fd = openat(dir, name, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  struct stat st {};
  void* map = MAP_FAILED;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
      ((st.st_mode & 07777) == 0600 || fchmod(fd, 0600) == 0) &&
      ftruncate(fd, static_cast<off_t>(kQrbTraceFileSize)) == 0) {
    map = mmap(nullptr, kQrbTraceFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  }
  close(fd);
  return map == MAP_FAILED ? nullptr : static_cast<uint8_t*>(map);
}

QRBTraceState::QRBTraceState() {
  const char* dir = getenv(kQrbFrameTraceDirVariable);
  if (!dir) return;
  mach_timebase_info_data_t timebase{};
  mach_timebase_info(&timebase);
  numer = timebase.numer;
  denom = timebase.denom;

  // Both paths must fit the 1024-byte path buffer whole; a cut path could
  // name some other file.
  char path[kPathCapacity];
  if (snprintf(path, sizeof path, "%s/control", dir) >= static_cast<int>(sizeof path)) return;
  char name[32];
  snprintf(name, sizeof name, "%d.bin", static_cast<int>(getpid()));
  if (snprintf(path, sizeof path, "%s/%s", dir, name) >= static_cast<int>(sizeof path)) return;

  int dirFd = OpenOwnDirectory(dir);
  if (dirFd < 0) return;
  control = MapControl(dirFd);
  if (control) records = MapRecords(dirFd, name);
  close(dirFd);
  if (control && !records) {
    munmap(control, kQrbTraceControlSize);
    control = nullptr;
  }
}

QRBTraceState& State() {
  static QRBTraceState state;
  return state;
}

uint64_t LoadAcquire(uint8_t* base, size_t offset) {
  return std::atomic_ref<uint64_t>(*reinterpret_cast<uint64_t*>(base + offset)).load(std::memory_order_acquire);
}

// Asked once per thread; later records read the cached id.
uint64_t CurrentThreadId() {
  thread_local uint64_t id = [] {
    uint64_t tid = 0;
    pthread_threadid_np(0, &tid);
    return tid;
  }();
  return id;
}

}  // namespace

bool QrbTraceEnabled() { return State().records != nullptr; }

uint64_t QrbTraceNowNs() {
  static const mach_timebase_info_data_t timebase = [] {
    mach_timebase_info_data_t tb{};
    mach_timebase_info(&tb);
    return tb;
  }();
  return TicksToNs(mach_absolute_time(), timebase.numer, timebase.denom);
}

void QrbTrace(uint64_t code, uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e) {
  QRBTraceState& state = State();
  if (!state.records) return;
  uint64_t now = TicksToNs(mach_absolute_time(), state.numer, state.denom);
  uint64_t start = LoadAcquire(state.control, kQrbTraceControlStartOffset);
  uint64_t end = LoadAcquire(state.control, kQrbTraceControlEndOffset);
  if (now < start || now >= end) return;
  uint64_t index =
      std::atomic_ref<uint64_t>(*reinterpret_cast<uint64_t*>(state.records)).fetch_add(1, std::memory_order_relaxed);
  if (index >= kQrbTraceRecordCapacity) return;
  auto* record = reinterpret_cast<QrbTraceRecord*>(state.records + kQrbTraceHeaderSize) + index;
  record->timeNs = now;
  record->threadId = CurrentThreadId();
  record->code = code;
  record->a = a;
  record->b = b;
  record->c = c;
  record->d = d;
  record->e = e;
}
