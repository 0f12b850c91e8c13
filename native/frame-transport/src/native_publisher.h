// The sending half for a native source: one thread that follows a local
// frame provider and forwards each new frame to a receiver, holding the
// frame until the receiver returns it, with at most three unreturned.
#pragma once
#include <frame_provider/frame_provider_state.h>
#include <mach/mach.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace FrameTransport {

inline constexpr size_t kMaxFramesInFlight = 3;
// A frame unreturned for longer than this counts as overdue in the state.
inline constexpr std::chrono::milliseconds kReturnOverdueAfter{1000};

struct PublisherCounters {
  int32_t nativeStatus;
  uint64_t forwardedFrames;
  uint64_t returnedFrames;
  uint64_t overdueFrames;  // in flight now, unreturned past the time-out
};

class NativePublisher {
 public:
  // A running publisher, or null when the arguments are unusable or the
  // reply port cannot be made.
  static std::unique_ptr<NativePublisher> Start(std::shared_ptr<OstrelFrameProviderState> provider,
                                                std::string serviceName, std::string token);

  NativePublisher(std::shared_ptr<OstrelFrameProviderState> provider, std::string serviceName, std::string token);
  ~NativePublisher();
  NativePublisher(const NativePublisher&) = delete;
  NativePublisher& operator=(const NativePublisher&) = delete;

  // Stops and joins the thread (at most one send time-out and one sleep),
  // releases what is in flight and destroys the reply port; once.
  void Stop();
  PublisherCounters Counters() const;

 private:
  struct InFlight {
    IOSurfaceRef surface;  // one reader hold on the provider
    std::chrono::steady_clock::time_point sentAt;
  };

  void Run();
  void DrainReturns();
  void SendNext(uint64_t* lastGeneration);
  void ReleaseInFlight();
  void CountOverdue();
  void DropSentRights();

  const std::shared_ptr<OstrelFrameProviderState> provider_;
  const std::string serviceName_;
  const std::string token_;
  const uint64_t tokenHash_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<uint64_t> forwardedFrames_{0};
  std::atomic<uint64_t> returnedFrames_{0};
  std::atomic<uint64_t> overdueFrames_{0};
  std::atomic<int32_t> nativeStatus_{0};
  mach_port_t replyPort_ = MACH_PORT_NULL;
  // The send thread's own while it runs.
  std::map<uint64_t, InFlight> inFlight_;
  uint64_t lastSequence_ = 0;
  // The service and surface rights of the last frame sent, let go of in the
  // next round rather than right after the send (see SendNext).
  mach_port_t sentServicePort_ = MACH_PORT_NULL;
  mach_port_t sentSurfacePort_ = MACH_PORT_NULL;
};

}  // namespace FrameTransport
