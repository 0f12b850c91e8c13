// Cross-process frame transport: a publisher process sends 3840x2160 BGRA
// frames at 60 per second for 10 s to a native source in a second process.
// Figures: frames per second arrived, and latency from the send to the
// frame's publication in the receiving provider (both processes' frame
// traces, matched by generation), against the round trip of one descriptor
// over a Unix socket between two processes.
#include <frame_provider/frame_trace.h>
#include <poll.h>
#include <support/stamped_surface.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "qrb_test/temp_dir.h"
#include "frame_receiver.h"
#include "native_publisher.h"

using namespace FrameTransport;

namespace {

constexpr uint32_t kWidth = 3840, kHeight = 2160;
constexpr int kSeconds = 10, kRate = 60, kRingSlots = 8;

uint64_t NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

double Percentile(std::vector<uint64_t> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return double(values[std::min(values.size() - 1, size_t(p * double(values.size())))]) / 1000.0;
}

void WriteAll(int fd, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (size) {
    ssize_t n = write(fd, bytes, size);
    if (n <= 0) _exit(3);
    bytes += n;
    size -= size_t(n);
  }
}

void ReadAll(int fd, void* data, size_t size) {
  auto* bytes = static_cast<uint8_t*>(data);
  while (size) {
    ssize_t n = read(fd, bytes, size);
    if (n <= 0) _exit(3);
    bytes += n;
    size -= size_t(n);
  }
}

// One byte with room for one descriptor, as sent and received.
struct DescriptorPacket {
  char byte = 0;
  iovec iov{&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr msg{};
  DescriptorPacket() {
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
  }
};

bool PassDescriptor(int socket, int fd) {
  DescriptorPacket packet;
  cmsghdr* c = CMSG_FIRSTHDR(&packet.msg);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
  return sendmsg(socket, &packet.msg, 0) == 1;
}

int TakeDescriptor(int socket) {
  DescriptorPacket packet;
  if (recvmsg(socket, &packet.msg, 0) != 1 || !CMSG_FIRSTHDR(&packet.msg)) return -1;
  int fd;
  std::memcpy(&fd, CMSG_DATA(CMSG_FIRSTHDR(&packet.msg)), sizeof fd);
  return fd;
}

// A process that sends every descriptor it gets straight back.
class Echo {
 public:
  Echo() {
    int pair[2];
    socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair);
    pid_ = fork();
    if (pid_ == 0) {
      close(pair[0]);
      for (int fd; (fd = TakeDescriptor(pair[1])) >= 0; close(fd)) PassDescriptor(pair[1], fd);
      _exit(0);
    }
    close(pair[1]);
    socket_ = pair[0];
  }
  ~Echo() {
    close(socket_);
    waitpid(pid_, nullptr, 0);
  }

  // One round trip of `fd`, in ns.
  uint64_t Trip(int fd) const {
    uint64_t start = NowNs();
    PassDescriptor(socket_, fd);
    int back = TakeDescriptor(socket_);
    uint64_t trip = NowNs() - start;
    close(back);
    return trip;
  }

 private:
  int socket_ = -1;
  pid_t pid_ = -1;
};

// The reference: one descriptor to another process and back, `count` times,
// back to back or with `pauseNs` of sleep between trips (as frames come).
std::vector<uint64_t> BareRoundTrips(int count, uint64_t pauseNs) {
  Echo echo;
  int memory = memfd_create("bench", MFD_CLOEXEC);
  std::vector<uint64_t> trips;
  for (int i = 0; i < count; i++) {
    if (pauseNs) std::this_thread::sleep_for(std::chrono::nanoseconds(pauseNs));
    trips.push_back(echo.Trip(memory));
  }
  close(memory);
  return trips;
}

class NoHost : public DeliverySink {
 public:
  bool TryQueue(std::unique_ptr<Delivery>&) override { return false; }
  void Release() override {}
};

// The receiving process: a native source whose provider a reader follows,
// noting each frame's surface and its age since the writer published it.
[[noreturn]] void RunReceiver(int toParent, int fromParent) {
  auto created = FrameReceiver::Create(std::make_unique<NoHost>());
  if (!created.receiver) _exit(2);
  std::shared_ptr<NativeSource> source;
  created.receiver->OpenNativeSource("bench", getppid(), &source);
  const std::string& name = created.receiver->name();
  uint32_t length = uint32_t(name.size());
  WriteAll(toParent, &length, sizeof length);
  WriteAll(toParent, name.data(), length);

  std::vector<uint64_t> ages;
  std::set<uint32_t> surfaces;
  uint64_t last = 0;
  for (pollfd stop{fromParent, POLLIN, 0}; poll(&stop, 1, 0) == 0;) {
    const auto& provider = source->provider();
    if (!provider->WaitForGenerationAfter(last, 5000000)) continue;
    uint64_t generation = 0;
    IOSurfaceRef surface = provider->AcquireSurface(&generation, nullptr, nullptr);
    if (!surface || generation == last) {
      if (surface) provider->ReleaseSurface(surface, true);
      continue;
    }
    const uint64_t now = NowNs();
    uint64_t stamp = 0;
    std::memcpy(&stamp, IOSurfaceGetBaseAddress(surface), sizeof stamp);
    ages.push_back(now - stamp);
    surfaces.insert(IOSurfaceGetID(surface));
    last = generation;
    provider->ReleaseSurface(surface, true);
  }
  uint64_t count = ages.size();
  WriteAll(toParent, &count, sizeof count);
  WriteAll(toParent, ages.data(), count * sizeof(uint64_t));
  uint64_t ids = surfaces.size();
  WriteAll(toParent, &ids, sizeof ids);
  for (uint32_t id : surfaces) WriteAll(toParent, &id, sizeof id);
  created.receiver->CloseNativeSource("bench", source);
  created.receiver->Stop();
  _exit(0);
}

// Trace records of one code from a process's record file: generation -> ns.
std::map<uint64_t, uint64_t> TraceTimes(const std::string& path, uint64_t code) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::map<uint64_t, uint64_t> times;
  if (bytes.size() < kQrbTraceHeaderSize) return times;
  uint64_t count = 0;
  std::memcpy(&count, bytes.data(), sizeof count);
  count = std::min<uint64_t>(count, kQrbTraceRecordCapacity);
  for (uint64_t i = 0; i < count; i++) {
    QrbTraceRecord r;
    std::memcpy(&r, bytes.data() + kQrbTraceHeaderSize + i * sizeof r, sizeof r);
    if (r.code == code) times.emplace(r.a, r.timeNs);
  }
  return times;
}

// A trace control file in `dir` that records every token.
void WriteTraceControl(const qrb_test::TempDir& dir) {
  std::vector<uint8_t> control(kQrbTraceControlSize, 0);
  const uint64_t end = ~0ull;
  std::memcpy(control.data() + kQrbTraceControlEndOffset, &end, sizeof end);
  std::ofstream(dir / "control", std::ios::binary).write(reinterpret_cast<const char*>(control.data()),
                                                         std::streamsize(control.size()));
}

}  // namespace

int main() {
  qrb_test::TempDir trace("qrb-transport-bench");
  if (trace.path.empty()) return 1;
  WriteTraceControl(trace);
  const std::string dir = trace.path;
  setenv(kQrbFrameTraceDirVariable, dir.c_str(), 1);
  const std::vector<uint64_t> hot = BareRoundTrips(5000, 0);
  const std::vector<uint64_t> bare = BareRoundTrips(600, 5000000);

  int toParent[2], fromParent[2];
  if (pipe(toParent) || pipe(fromParent)) return 1;
  const pid_t child = fork();
  if (child == 0) RunReceiver(toParent[1], fromParent[0]);
  uint32_t length = 0;
  ReadAll(toParent[0], &length, sizeof length);
  std::string name(length, '\0');
  ReadAll(toParent[0], name.data(), length);
  // The same reference during the run, at the frame rate, half a frame after
  // each frame is written: it sees the same load as the frames. Made after
  // the receiving process, which would otherwise hold its socket open.
  auto during = std::make_unique<Echo>();
  std::vector<uint64_t> duringTrips;

  auto provider = OstrelFrameProviderState::Make();
  std::vector<IOSurfaceRef> ring;
  std::set<uint32_t> ringIds;
  for (int i = 0; i < kRingSlots; i++) {
    ring.push_back(frame_provider_test::CreateBGRASurface(kWidth, kHeight));
    ringIds.insert(IOSurfaceGetID(ring.back()));
  }
  auto publisher = NativePublisher::Start(provider, name, "bench");
  if (!publisher) return 1;

  uint64_t written = 0, writerBlocked = 0;
  const uint64_t start = NowNs(), period = 1000000000ull / kRate;
  std::thread reference([&] {
    int memory = memfd_create("bench", MFD_CLOEXEC);
    for (uint64_t tick = 0; tick < uint64_t(kSeconds * kRate); tick++) {
      const uint64_t due = start + tick * period + period / 2;
      timespec at{time_t(due / 1000000000ull), long(due % 1000000000ull)};
      clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
      duringTrips.push_back(during->Trip(memory));
    }
    close(memory);
  });
  for (uint64_t tick = 0; tick < uint64_t(kSeconds * kRate); tick++) {
    const uint64_t due = start + tick * period;
    timespec at{time_t(due / 1000000000ull), long(due % 1000000000ull)};
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
    IOSurfaceRef slot = ring[written % kRingSlots];
    if (!provider->BeginWriteSurface(slot)) {
      writerBlocked++;
      continue;
    }
    uint64_t stamp = NowNs();  // only the stamp is written: the frame's pixels are not touched
    std::memcpy(IOSurfaceGetBaseAddress(slot), &stamp, sizeof stamp);
    provider->PublishCompletedWrite(slot, kWidth, kHeight, kOstrelPixelFormatBGRA, ++written, true,
                                    kOstrelHistoryDepth);
  }
  const double elapsed = double(NowNs() - start) / 1e9;
  reference.join();
  during.reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const PublisherCounters counters = publisher->Counters();
  WriteAll(fromParent[1], "x", 1);
  uint64_t count = 0;
  ReadAll(toParent[0], &count, sizeof count);
  std::vector<uint64_t> ages(count);
  ReadAll(toParent[0], ages.data(), count * sizeof(uint64_t));
  uint64_t idCount = 0;
  ReadAll(toParent[0], &idCount, sizeof idCount);
  bool sameSurfaces = idCount > 0;
  for (uint64_t i = 0; i < idCount; i++) {
    uint32_t id;
    ReadAll(toParent[0], &id, sizeof id);
    sameSurfaces = sameSurfaces && ringIds.count(id);
  }
  waitpid(child, nullptr, 0);
  publisher->Stop();

  const auto sent = TraceTimes(dir + "/" + std::to_string(getpid()) + ".bin", kQrbTraceTransportSent);
  const auto arrived = TraceTimes(dir + "/" + std::to_string(child) + ".bin", kQrbTraceProviderFramePublished);
  std::vector<uint64_t> transit;
  for (const auto& [generation, at] : arrived)
    if (auto it = sent.find(generation); it != sent.end() && at >= it->second) transit.push_back(at - it->second);
  const auto validated = TraceTimes(dir + "/" + std::to_string(child) + ".bin", kQrbTraceTransportValidated);
  std::vector<uint64_t> toValidated, toPublished;
  for (const auto& [generation, at] : validated) {
    if (auto it = sent.find(generation); it != sent.end() && at >= it->second) toValidated.push_back(at - it->second);
    if (auto it = arrived.find(generation); it != arrived.end() && it->second >= at) toPublished.push_back(it->second - at);
  }

  const double fps = double(count) / elapsed;
  const double bareP50 = Percentile(bare, 0.5), bareP99 = Percentile(bare, 0.99);
  const double p50 = Percentile(transit, 0.5), p99 = Percentile(transit, 0.99);
  std::printf("frame transport, %ux%u BGRA, %d s at %d fps, 1 publisher -> 1 native source in another process\n", kWidth,
              kHeight, kSeconds, kRate);
  std::printf("  frames written %llu (writer found no free slot %llu), forwarded %llu, returned %llu, arrived %llu\n",
              (unsigned long long)written, (unsigned long long)writerBlocked,
              (unsigned long long)counters.forwardedFrames, (unsigned long long)counters.returnedFrames,
              (unsigned long long)count);
  std::printf("  arrived %.1f fps (goal 60 sustained: %s); received surfaces are the sender's own (no pixel copy): %s\n",
              fps, fps >= 59.5 ? "met" : "missed", sameSurfaces ? "yes" : "no");
  std::printf("  send -> published in the receiver: p50 %.1f us, p99 %.1f us (%zu frames)\n", p50, p99, transit.size());
  std::printf("  writer publish -> receiver reads it (includes the publisher's 1 ms poll): p50 %.1f us, p99 %.1f us\n",
              Percentile(ages, 0.5), Percentile(ages, 0.99));
  std::printf("    of which send -> received and checked: p50 %.1f us, p99 %.1f us; -> published: p50 %.1f us, p99 %.1f us\n",
              Percentile(toValidated, 0.5), Percentile(toValidated, 0.99), Percentile(toPublished, 0.5),
              Percentile(toPublished, 0.99));
  std::printf("  bare descriptor round trip over a Unix socket, 5 ms apart: p50 %.1f us, p99 %.1f us;"
              " back to back: p50 %.1f us, p99 %.1f us\n",
              bareP50, bareP99, Percentile(hot, 0.5), Percentile(hot, 0.99));
  std::printf("  p99 ratio %.2fx the paced bare round trip (goal <= 2x), p50 ratio %.2fx\n", p99 / bareP99, p50 / bareP50);
  std::printf("  p99 ratio %.2fx the back-to-back bare round trip, p50 ratio %.2fx\n", p99 / Percentile(hot, 0.99),
              p50 / Percentile(hot, 0.5));
  const double duringP50 = Percentile(duringTrips, 0.5), duringP99 = Percentile(duringTrips, 0.99);
  std::printf("  bare round trip during the run, at the frame rate: p50 %.1f us, p99 %.1f us;"
              " p99 ratio %.2fx, p50 ratio %.2fx\n",
              duringP50, duringP99, p99 / duringP99, p50 / duringP50);
  for (IOSurfaceRef s : ring) CFRelease(s);
  return 0;
}
