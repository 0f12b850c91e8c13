// The receiver's life and its tables: registration of the service name,
// permissions per token, native sources and their closing, and the stop.
#include "frame_receiver.h"

#include <servers/bootstrap.h>
#include <unistd.h>

#include <chrono>

namespace FrameTransport {

FrameReceiver::CreateResult FrameReceiver::Create(std::unique_ptr<DeliverySink> sink) {
  auto receiver = std::make_shared<FrameReceiver>(std::move(sink));
  kern_return_t status = receiver->Register();
  if (status != KERN_SUCCESS) {
    receiver->Stop();
    return {.receiver = nullptr, .status = status};
  }
  receiver->thread_ = std::thread([raw = receiver.get()] { raw->Run(); });
  return {.receiver = std::move(receiver), .status = KERN_SUCCESS};
}

FrameReceiver::FrameReceiver(std::unique_ptr<DeliverySink> sink)
    : name_(MakeServiceName(getpid())), sink_(std::move(sink)) {}

FrameReceiver::~FrameReceiver() {
  Stop();
  sink_->Release();
}

kern_return_t FrameReceiver::Register() {
  kern_return_t status = mach_port_allocate(mach_task_self(), MACH_PORT_RIGHT_RECEIVE, &port_);
  if (status != KERN_SUCCESS) return status;
  status = mach_port_insert_right(mach_task_self(), port_, port_, MACH_MSG_TYPE_MAKE_SEND);
  if (status != KERN_SUCCESS) return status;
  status = bootstrap_register(bootstrap_port, name_.c_str(), port_);
  if (status != KERN_SUCCESS) return status;
  registered_ = true;
  return KERN_SUCCESS;
}

void FrameReceiver::Stop() {
  if (stopping_.exchange(true)) return;
  if (thread_.joinable()) thread_.join();
  if (registered_) {
    bootstrap_register(bootstrap_port, name_.c_str(), MACH_PORT_NULL);
    registered_ = false;
  }
  if (port_ != MACH_PORT_NULL) mach_port_destroy(mach_task_self(), port_);
  port_ = MACH_PORT_NULL;
}

void FrameReceiver::AllowSource(const std::string& token, int32_t pid) {
  PeerIdentity identity = IdentifyProcess(pid);
  std::lock_guard lock(mutex_);
  if (pid != 0) {
    allowedPids_[token] = identity;
  } else {
    allowedPids_.erase(token);
  }
}

FrameReceiver::OpenOutcome FrameReceiver::OpenNativeSource(const std::string& token, int32_t ownerPid,
                                                           std::shared_ptr<NativeSource>* out) {
  PeerIdentity identity = IdentifyProcess(ownerPid);
  auto source = std::make_shared<NativeSource>();
  std::lock_guard lock(mutex_);
  if (sources_.count(token)) return OpenOutcome::kExists;
  if (sources_.size() >= kMaxNativeSources) return OpenOutcome::kLimit;
  allowedPids_[token] = identity;
  sources_[token] = source;
  *out = std::move(source);
  return OpenOutcome::kOpened;
}

std::shared_ptr<NativeSource> FrameReceiver::FindSource(const std::string& token) {
  std::lock_guard lock(mutex_);
  auto it = sources_.find(token);
  return it == sources_.end() ? nullptr : it->second;
}

std::string FrameReceiver::CloseNativeSource(const std::string& token, const std::shared_ptr<NativeSource>& source) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      auto it = sources_.find(token);
      if (it == sources_.end() || it->second != source) return "";
      source->closing_ = true;
      source->provider()->Clear();
      source->ReapLocked();
      if (source->inputs_.empty()) {
        sources_.erase(it);
        allowedPids_.erase(token);
        return "";
      }
    }
    if (Clock::now() - start >= std::chrono::seconds(5)) return "NATIVE_SOURCE_READERS_PENDING";
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool FrameReceiver::HasSources() {
  std::lock_guard lock(mutex_);
  return !sources_.empty();
}

ReceiverCounters FrameReceiver::Counters() const {
  return {.received = received_.load(), .rejected = rejected_.load(), .dropped = dropped_.load()};
}

}  // namespace FrameTransport
