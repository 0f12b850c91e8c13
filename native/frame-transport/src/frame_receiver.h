// The receiving half of the transport: a Mach service registered under a
// fresh name and one receive thread that validates each frame message, checks
// its sender against the process the host permitted for its token, and
// publishes it into the token's native source or hands it to the host.
#pragma once
#include <mach/mach.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "host_delivery.h"
#include "native_source.h"
#include "peer_identity.h"
#include "transport_wire.h"

namespace FrameTransport {

inline constexpr size_t kMaxNativeSources = 16;

struct ReceiverCounters {
  uint64_t received;
  uint64_t rejected;
  uint64_t dropped;
};

class FrameReceiver {
 public:
  struct CreateResult {
    std::shared_ptr<FrameReceiver> receiver;  // null on failure
    kern_return_t status;                     // of the failing call
  };
  // Registers a new service name and starts the receive thread, which hands
  // host deliveries to `sink`.
  static CreateResult Create(std::unique_ptr<DeliverySink> sink);

  explicit FrameReceiver(std::unique_ptr<DeliverySink> sink);
  ~FrameReceiver();
  FrameReceiver(const FrameReceiver&) = delete;
  FrameReceiver& operator=(const FrameReceiver&) = delete;

  const std::string& name() const { return name_; }

  // Permits `pid` (the process that has it now) to send frames of `token`;
  // 0 withdraws the permission.
  void AllowSource(const std::string& token, int32_t pid);

  enum class OpenOutcome { kOpened, kExists, kLimit };
  OpenOutcome OpenNativeSource(const std::string& token, int32_t ownerPid, std::shared_ptr<NativeSource>* out);
  std::shared_ptr<NativeSource> FindSource(const std::string& token);
  // Closes `source` and waits (up to 5 s) until every frame it holds went
  // back: "" once done, else "NATIVE_SOURCE_READERS_PENDING". Blocks.
  std::string CloseNativeSource(const std::string& token, const std::shared_ptr<NativeSource>& source);
  bool HasSources();

  // Stops the thread, removes the name and destroys the port; only the
  // first call does it.
  void Stop();

  ReceiverCounters Counters() const;

 private:
  kern_return_t Register();
  void Run();
  void Sweep();
  void HandleMessage(uint8_t (&buffer)[kReceiveBufferSize]);
  void Reject(mach_msg_header_t* header);
  void RejectAndReturn(mach_msg_header_t* header, const ReceivedFields& fields);
  bool SenderPermitted(const ReceivedFields& fields);
  bool PublishToNativeSource(mach_msg_header_t* header, const ReceivedFields& fields, IOSurfaceRef surface);
  void HandToHost(mach_msg_header_t* header, const ReceivedFields& fields, IOSurfaceRef surface);
  void QueueNotice(NativeSource& source, const std::shared_ptr<NativeSource>& shared, const ReceivedFields& fields);

  std::string name_;
  mach_port_t port_ = MACH_PORT_NULL;
  bool registered_ = false;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  const std::unique_ptr<DeliverySink> sink_;

  std::mutex mutex_;
  std::map<std::string, PeerIdentity> allowedPids_;
  std::map<std::string, std::shared_ptr<NativeSource>> sources_;

  std::atomic<uint64_t> received_{0};
  std::atomic<uint64_t> rejected_{0};
  std::atomic<uint64_t> dropped_{0};
};

}  // namespace FrameTransport
