// Cost of one provider acquire and release pair, alone and with four reader
// threads and a 60 frames-per-second ring writer, against an uncontended
// mutex lock and unlock pair measured in the same run.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "frame_provider/frame_provider_state.h"
#include "support/stamped_surface.h"

namespace {

using Clock = std::chrono::steady_clock;

double NsPer(Clock::duration elapsed, uint64_t count) {
  return std::chrono::duration<double, std::nano>(elapsed).count() / static_cast<double>(count);
}

double MutexPairNs() {
  std::mutex mutex;
  constexpr uint64_t kPairs = 20'000'000;
  auto start = Clock::now();
  for (uint64_t i = 0; i < kPairs; ++i) {
    mutex.lock();
    mutex.unlock();
  }
  return NsPer(Clock::now() - start, kPairs);
}

// Pairs of one reader for `duration`; returns ns per pair.
double ReadPairs(OstrelFrameProviderState& state, Clock::duration duration) {
  uint64_t pairs = 0;
  auto start = Clock::now();
  auto until = start + duration;
  while (Clock::now() < until) {
    for (int i = 0; i < 256; ++i) {
      IOSurfaceRef surface = state.AcquireSurface(nullptr, nullptr, nullptr);
      if (!surface) continue;
      state.ReleaseSurface(surface, true);
      ++pairs;
    }
  }
  return pairs ? NsPer(Clock::now() - start, pairs) : 0;
}

}  // namespace

int main() {
  std::array<IOSurfaceRef, 8> ring{};
  for (auto& s : ring) {
    s = frame_provider_test::CreateBGRASurface(64, 64);
    if (!s) {
      std::fprintf(stderr, "IOSurfaceCreate failed\n");
      return 1;
    }
  }
  auto state = OstrelFrameProviderState::Make();
  state->PublishCompletedWrite(ring[0], 64, 64, kOstrelPixelFormatBGRA, 1, true, kOstrelHistoryDepth);

  double mutexNs = MutexPairNs();
  double aloneNs = ReadPairs(*state, std::chrono::milliseconds(500));

  std::atomic<bool> done{false};
  std::thread writer([&] {
    uint64_t generation = 1;
    size_t slot = 0;
    auto next = Clock::now();
    while (!done.load()) {
      next += std::chrono::microseconds(16667);
      std::this_thread::sleep_until(next);
      for (size_t tried = 0; tried < ring.size(); ++tried) {
        IOSurfaceRef s = ring[slot];
        slot = (slot + 1) % ring.size();
        if (!state->BeginWriteSurface(s)) continue;
        state->PublishCompletedWrite(s, 64, 64, kOstrelPixelFormatBGRA, ++generation, true, kOstrelHistoryDepth);
        break;
      }
    }
  });
  std::array<double, 4> readerNs{};
  std::vector<std::thread> readers;
  for (double& ns : readerNs) readers.emplace_back([&] { ns = ReadPairs(*state, std::chrono::seconds(1)); });
  for (auto& t : readers) t.join();
  done.store(true);
  writer.join();
  double contendedNs = 0;
  for (double ns : readerNs) contendedNs += ns / readerNs.size();

  std::printf("mutex lock+unlock, uncontended:             %8.1f ns/pair\n", mutexNs);
  std::printf("provider acquire+release, uncontended:      %8.1f ns/pair  ratio %.1f\n", aloneNs, aloneNs / mutexNs);
  std::printf("provider acquire+release, 4 readers+writer: %8.1f ns/pair  ratio %.1f\n", contendedNs,
              contendedNs / mutexNs);

  state->Clear();
  state.reset();
  for (IOSurfaceRef s : ring) CFRelease(s);
  return 0;
}
