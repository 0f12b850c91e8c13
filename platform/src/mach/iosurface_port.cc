// IOSurface send rights: the surface's shared memory and geometry under a
// port name, carried by messages as a descriptor plus the geometry record.
//
// A surface that came in through a port stays mapped for a short while after
// its holders let go of it. Senders cycle through a few surfaces (a ring), so
// the same surface keeps arriving; it is then found mapped and costs no new
// mapping of its memory. Mapping and unmapping a 4K frame's memory cost tens
// of microseconds each on a loaded machine, and every unmapping interrupts
// each processor the task runs on. The kept surfaces are bounded in number
// and bytes, and one not seen again for a second is let go by a timer.
#include <IOSurface/IOSurface.h>
#include <dispatch/dispatch.h>
#include <sys/qos.h>
#include <time.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "port_table.h"

using qrb::mach::Fd;
using qrb::mach::PortEntry;
using qrb::mach::PortTable;

namespace {

constexpr size_t kMaxKeptSurfaces = 16;
constexpr uint64_t kMaxKeptBytes = 768ull << 20;
constexpr int64_t kKeepForNs = 1000000000;

struct KeptSurface {
  IOSurfaceRef surface;
  int64_t seen_ns;
  uint64_t bytes;
};

struct KeptSurfaces {
  std::mutex mutex;
  std::vector<KeptSurface> surfaces;  // one retain each
  bool sweep_pending = false;
};

KeptSurfaces& Kept() {
  static auto* kept = new KeptSurfaces;  // never destroyed: used until exit
  return *kept;
}

int64_t NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Takes out the surfaces not seen for kKeepForNs and, oldest first, those
// beyond the bounds; the caller releases them outside the lock.
void TakeOutLocked(KeptSurfaces& kept, int64_t now, std::vector<IOSurfaceRef>* out) {
  std::erase_if(kept.surfaces, [&](const KeptSurface& k) {
    if (now - k.seen_ns < kKeepForNs) return false;
    out->push_back(k.surface);
    return true;
  });
  uint64_t bytes = 0;
  for (const KeptSurface& k : kept.surfaces) bytes += k.bytes;
  while (!kept.surfaces.empty() && (kept.surfaces.size() > kMaxKeptSurfaces || bytes > kMaxKeptBytes)) {
    auto oldest = std::min_element(kept.surfaces.begin(), kept.surfaces.end(),
                                   [](const KeptSurface& a, const KeptSurface& b) { return a.seen_ns < b.seen_ns; });
    bytes -= oldest->bytes;
    out->push_back(oldest->surface);
    kept.surfaces.erase(oldest);
  }
}

void Sweep(void*);

void ScheduleSweepLocked(KeptSurfaces& kept) {
  if (kept.sweep_pending || kept.surfaces.empty()) return;
  kept.sweep_pending = true;
  dispatch_after_f(dispatch_time(DISPATCH_TIME_NOW, kKeepForNs), dispatch_get_global_queue(QOS_CLASS_UTILITY, 0),
                   nullptr, Sweep);
}

void Sweep(void*) {
  std::vector<IOSurfaceRef> out;
  {
    KeptSurfaces& kept = Kept();
    std::lock_guard lock(kept.mutex);
    kept.sweep_pending = false;
    TakeOutLocked(kept, NowNs(), &out);
    ScheduleSweepLocked(kept);
  }
  for (IOSurfaceRef surface : out) CFRelease(surface);
}

void Keep(IOSurfaceRef surface) {
  std::vector<IOSurfaceRef> out;
  {
    KeptSurfaces& kept = Kept();
    std::lock_guard lock(kept.mutex);
    const int64_t now = NowNs();
    auto it = std::find_if(kept.surfaces.begin(), kept.surfaces.end(),
                           [&](const KeptSurface& k) { return k.surface == surface; });
    if (it != kept.surfaces.end()) {
      it->seen_ns = now;
    } else {
      CFRetain(surface);
      kept.surfaces.push_back({surface, now, uint64_t(IOSurfaceGetAllocSize(surface))});
    }
    TakeOutLocked(kept, now, &out);
    ScheduleSweepLocked(kept);
  }
  for (IOSurfaceRef released : out) CFRelease(released);
}

}  // namespace

mach_port_t IOSurfaceCreateMachPort(IOSurfaceRef surface) {
  qrb_iosurface_descriptor descriptor{};
  int fd = qrb_iosurface_export(surface, &descriptor);
  if (fd < 0) return MACH_PORT_NULL;
  return PortTable::Get().Insert(PortEntry::Surface(Fd(fd), descriptor));
}

IOSurfaceRef IOSurfaceLookupFromMachPort(mach_port_t port) {
  PortEntry entry;
  if (!PortTable::Get().Find(port, &entry) || entry.kind != PortEntry::Kind::kSurface) return nullptr;
  IOSurfaceRef surface = qrb_iosurface_import(entry.fd->get(), &entry.surface);
  if (surface) Keep(surface);
  return surface;
}
