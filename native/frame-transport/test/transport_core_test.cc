// The core's threads together in one process: a publisher feeding a native
// source of a receiver, and one-shot frames handed to the host's queue. The
// sender and the receiver are the same process here, so its own id is the
// permitted one; the cross-process paths run in the JavaScript tests.
#include <gtest/gtest.h>
#include <support/stamped_surface.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "frame_receiver.h"
#include "native_publisher.h"
#include "one_shot_send.h"

namespace FrameTransport {
namespace {

// The host's queue: keeps what comes, up to a bound.
class QueueSink : public DeliverySink {
 public:
  explicit QueueSink(size_t capacity, std::vector<std::unique_ptr<Delivery>>* out, std::mutex* mutex)
      : capacity_(capacity), out_(out), mutex_(mutex) {}
  bool TryQueue(std::unique_ptr<Delivery>& delivery) override {
    std::lock_guard lock(*mutex_);
    if (out_->size() >= capacity_) return false;
    out_->push_back(std::move(delivery));
    return true;
  }
  void Release() override {}

 private:
  size_t capacity_;
  std::vector<std::unique_ptr<Delivery>>* out_;
  std::mutex* mutex_;
};

bool WaitUntil(const std::function<bool()>& condition) {
  for (int i = 0; i < 10000; i++) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return condition();
}

class TransportCore : public ::testing::Test {
 protected:
  void SetUp() override {
    auto created = FrameReceiver::Create(std::make_unique<QueueSink>(64, &deliveries, &mutex));
    ASSERT_TRUE(created.receiver) << created.status;
    receiver = created.receiver;
  }
  void TearDown() override {
    {
      std::lock_guard lock(mutex);
      deliveries.clear();
    }
    receiver->Stop();
  }
  size_t Delivered() {
    std::lock_guard lock(mutex);
    return deliveries.size();
  }

  std::mutex mutex;
  std::vector<std::unique_ptr<Delivery>> deliveries;
  std::shared_ptr<FrameReceiver> receiver;
};

TEST_F(TransportCore, PublisherFeedsANativeSourceAndGetsEveryFrameBack) {
  std::shared_ptr<NativeSource> source;
  ASSERT_EQ(receiver->OpenNativeSource("camera", getpid(), &source), FrameReceiver::OpenOutcome::kOpened);
  auto provider = OstrelFrameProviderState::Make();
  std::vector<IOSurfaceRef> ring;
  for (int i = 0; i < 6; i++) ring.push_back(frame_provider_test::CreateBGRASurface(32, 16));
  auto publisher = NativePublisher::Start(provider, receiver->name(), "camera");
  ASSERT_TRUE(publisher);

  uint64_t generation = 0;
  for (int frame = 0; frame < 40; frame++) {
    IOSurfaceRef slot = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
      for (IOSurfaceRef s : ring)
        if (provider->BeginWriteSurface(s)) return slot = s, true;
      return false;
    }));
    frame_provider_test::StampGeneration(slot, ++generation);
    provider->PublishCompletedWrite(slot, 32, 16, kOstrelPixelFormatBGRA, generation, true, kOstrelHistoryDepth);
    PublisherCounters c = publisher->Counters();
    EXPECT_LE(c.forwardedFrames - c.returnedFrames, kMaxFramesInFlight);
    ASSERT_TRUE(WaitUntil([&] { return source->provider()->Generation() == generation; }));
    uint64_t held = 0;
    IOSurfaceRef received = source->provider()->AcquireSurface(&held, nullptr, nullptr);
    ASSERT_TRUE(received);
    EXPECT_EQ(frame_provider_test::ReadStamp(received), held);
    EXPECT_EQ(IOSurfaceGetID(received), IOSurfaceGetID(slot));
    source->provider()->ReleaseSurface(received, true);
  }
  EXPECT_EQ(receiver->CloseNativeSource("camera", source), "");
  ASSERT_TRUE(WaitUntil([&] {
    PublisherCounters c = publisher->Counters();
    return c.returnedFrames == c.forwardedFrames;
  }));
  EXPECT_EQ(publisher->Counters().forwardedFrames, 40u);
  EXPECT_EQ(receiver->Counters().received, 40u);
  EXPECT_EQ(receiver->Counters().rejected, 0u);
  publisher->Stop();
  for (IOSurfaceRef s : ring) CFRelease(s);
}

TEST_F(TransportCore, OneShotFramesReachTheHostQueueUntilItIsFull) {
  receiver->AllowSource("slides", getpid());
  IOSurfaceRef surface = frame_provider_test::CreateBGRASurface(8, 8);
  for (uint64_t n = 1; n <= 70; n++) {
    OneShotResult r = SendOneShotFrame({.serviceName = receiver->name(), .token = "slides", .sequence = n,
                                        .generation = n * 10, .topDown = true, .surface = surface});
    ASSERT_EQ(r.outcome, OneShotResult::Outcome::kSent);
  }
  ASSERT_TRUE(WaitUntil([&] { return receiver->Counters().received == 70; }));
  EXPECT_EQ(receiver->Counters().dropped, 6u);
  ASSERT_EQ(Delivered(), 64u);
  const auto& first = std::get<ReceivedFrame>(*deliveries.front());
  EXPECT_EQ(first.token, "slides");
  EXPECT_EQ(first.sequence, 1u);
  EXPECT_EQ(first.generation, 10u);
  EXPECT_EQ(first.senderPid, getpid());
  EXPECT_EQ(IOSurfaceGetID(first.lease->leasedSurface()), IOSurfaceGetID(surface));
  EXPECT_EQ(SendOneShotFrame({.serviceName = "no.such.receiver", .token = "slides", .sequence = 1, .generation = 1,
                              .topDown = true, .surface = surface})
                .outcome,
            OneShotResult::Outcome::kLookupFailed);
  CFRelease(surface);
}

}  // namespace
}  // namespace FrameTransport
