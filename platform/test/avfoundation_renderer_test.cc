// Sample-buffer audio playback: audio format descriptions, block buffers
// taking over their memory, the renderer's data requests, timeline, pause,
// flush and settings, and its notifications.
#include <AVFoundation/AVFoundation.hpp>
#include <gtest/gtest.h>
#include <sim/avfoundation.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace avs = sim::avfoundation;

namespace {

constexpr int kRate = 48000;
constexpr int kFrames = 4800;  // 100 ms

AudioStreamBasicDescription StereoFloat() {
  return AudioStreamBasicDescription{.mSampleRate = kRate,
                                     .mFormatID = kAudioFormatLinearPCM,
                                     .mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked,
                                     .mBytesPerPacket = 8,
                                     .mFramesPerPacket = 1,
                                     .mBytesPerFrame = 8,
                                     .mChannelsPerFrame = 2,
                                     .mBitsPerChannel = 32,
                                     .mReserved = 0};
}

TEST(CMAudioFormatDescriptionTest, ChecksFormatLayoutAndCookie) {
  AudioStreamBasicDescription good = StereoFloat(), no_rate = good, no_channels = good;
  no_rate.mSampleRate = 0;
  no_channels.mChannelsPerFrame = 0;
  const size_t header = offsetof(AudioChannelLayout, mChannelDescriptions);
  AudioChannelLayout layout = {.mChannelLayoutTag = kAudioChannelLayoutTag_UseChannelDescriptions,
                               .mChannelBitmap = 0,
                               .mNumberChannelDescriptions = 1,
                               .mChannelDescriptions = {}};
  uint8_t cookie = 1;
  struct Case {
    const AudioStreamBasicDescription* asbd;
    size_t layout_size;
    const AudioChannelLayout* layout;
    size_t cookie_size;
    const void* cookie;
    OSStatus want;
  } cases[] = {
      {&good, 0, nullptr, 0, nullptr, noErr},
      {&good, sizeof layout, &layout, 1, &cookie, noErr},
      {nullptr, 0, nullptr, 0, nullptr, kCMFormatDescriptionError_InvalidParameter},
      {&no_rate, 0, nullptr, 0, nullptr, kCMFormatDescriptionError_InvalidParameter},
      {&no_channels, 0, nullptr, 0, nullptr, kCMFormatDescriptionError_InvalidParameter},
      {&good, header, &layout, 0, nullptr, kCMFormatDescriptionError_InvalidParameter},  // its description missing
      {&good, sizeof layout, nullptr, 0, nullptr, kCMFormatDescriptionError_InvalidParameter},
      {&good, 0, nullptr, 4, nullptr, kCMFormatDescriptionError_InvalidParameter},
  };
  for (const Case& c : cases) {
    CMAudioFormatDescriptionRef d = nullptr;
    EXPECT_EQ(CMAudioFormatDescriptionCreate(nullptr, c.asbd, c.layout_size, c.layout, c.cookie_size, c.cookie,
                                             nullptr, &d),
              c.want);
    EXPECT_EQ(d != nullptr, c.want == noErr);
    if (!d) continue;
    EXPECT_EQ(CMFormatDescriptionGetMediaType(d), (CMMediaType)kCMMediaType_Audio);
    EXPECT_EQ(CMFormatDescriptionGetMediaSubType(d), (FourCharCode)kAudioFormatLinearPCM);
    EXPECT_EQ(CMAudioFormatDescriptionGetStreamBasicDescription(d)->mBytesPerFrame, 8u);
    size_t size = 1;
    const AudioChannelLayout* l = CMAudioFormatDescriptionGetChannelLayout(d, &size);
    EXPECT_EQ(size, c.layout_size);
    if (l) {
      EXPECT_EQ(l->mNumberChannelDescriptions, 1u);
    }
    CFRelease(d);
  }
}

TEST(CMBlockBufferTest, MallocBlockIsTakenOver) {
  auto* block = static_cast<uint8_t*>(malloc(16));
  for (int i = 0; i < 16; i++) block[i] = uint8_t(i);
  CMBlockBufferRef b = nullptr;
  // The buffer frees the block (a leak checker sees one left behind).
  ASSERT_EQ(CMBlockBufferCreateWithMemoryBlock(nullptr, block, 16, kCFAllocatorMalloc, nullptr, 0, 12, 0, &b),
            kCMBlockBufferNoErr);
  uint8_t out[12];
  EXPECT_EQ(CMBlockBufferCopyDataBytes(b, 0, 12, out), kCMBlockBufferNoErr);
  EXPECT_EQ(out[11], 11);
  CFRelease(b);
  // Also when the call fails.
  block = static_cast<uint8_t*>(malloc(16));
  EXPECT_EQ(CMBlockBufferCreateWithMemoryBlock(nullptr, block, 16, kCFAllocatorMalloc, nullptr, 8, 12, 0, &b),
            kCMBlockBufferBadLengthParameterErr);
}

// A synchronized renderer fed by a block that enqueues 100 ms buffers back to
// back on the timeline, each sample holding its buffer's number.
struct Rig {
  AV::SampleBufferAudioRenderer* renderer = AV::SampleBufferAudioRenderer::alloc()->init();
  AV::SampleBufferRenderSynchronizer* sync = AV::SampleBufferRenderSynchronizer::alloc()->init();
  dispatch_queue_t queue = dispatch_queue_create("renderer test", DISPATCH_QUEUE_SERIAL);
  CMAudioFormatDescriptionRef format = nullptr;
  std::atomic<int> fed{0};
  int64_t next_ns = 0;
  size_t index;

  Rig() {
    AudioStreamBasicDescription asbd = StereoFloat();
    EXPECT_EQ(CMAudioFormatDescriptionCreate(nullptr, &asbd, 0, nullptr, 0, nullptr, nullptr, &format), noErr);
    sync->addRenderer(renderer);
    index = avs::LiveRendererCount() - 1;
  }
  ~Rig() {
    dispatch_sync(queue, [this] { renderer->stopRequestingMediaData(); });
    renderer->release();
    sync->release();
    dispatch_release(queue);
    CFRelease(format);
  }
  void Enqueue() {
    std::vector<float> samples(2 * kFrames, float(fed.load()));
    CMBlockBufferRef block = nullptr;
    CMBlockBufferCreateWithMemoryBlock(nullptr, samples.data(), samples.size() * 4, nullptr, nullptr, 0,
                                       samples.size() * 4, 0, &block);
    CMSampleTimingInfo timing = {CMTimeMake(1, kRate), CMTimeMake(next_ns, 1000000000), kCMTimeInvalid};
    size_t size = 8;
    CMSampleBufferRef sb = nullptr;
    ASSERT_EQ(CMSampleBufferCreateReady(nullptr, block, format, kFrames, 1, &timing, 1, &size, &sb), noErr);
    renderer->enqueueSampleBuffer(sb);
    CFRelease(sb);
    CFRelease(block);
    next_ns += 100000000;
    fed++;
  }
  void Start() {
    renderer->requestMediaDataWhenReadyOnQueue(queue, [this] { Enqueue(); });
  }
  avs::RendererRecord Record() const { return avs::Renderer(index); }
  // Waits up to 10 s for the condition.
  template <class F>
  bool WaitFor(F f) {
    for (int i = 0; i < 2000 && !f(); i++) usleep(5000);
    return f();
  }
};

TEST(SampleBufferAudioRendererTest, RequestsWhileUnderASecondIsQueuedAndPlaysOnTheTimeline) {
  Rig rig;
  rig.Start();
  // Paused timeline: it fills up to one second and then stops asking.
  ASSERT_TRUE(rig.WaitFor([&] { return rig.Record().queuedFrames >= kRate; }));
  usleep(100000);
  avs::RendererRecord paused = rig.Record();
  EXPECT_EQ(paused.queuedFrames, 10 * kFrames);
  EXPECT_TRUE(paused.played.empty());
  EXPECT_FALSE(rig.renderer->isReadyForMoreMediaData());
  EXPECT_EQ(CMTimeGetSeconds(rig.sync->currentTime()), 0.0);

  rig.sync->setRate(1);
  EXPECT_EQ(rig.sync->rate(), 1.0f);
  ASSERT_TRUE(rig.WaitFor([&] { return rig.Record().played.size() >= 4; }));
  rig.sync->setRate(0);
  CMTime stopped = rig.sync->currentTime();
  EXPECT_GT(CMTimeGetSeconds(stopped), 0.3);
  usleep(200000);  // buffers already due when the rate went to 0 still play
  avs::RendererRecord r = rig.Record();
  for (size_t i = 0; i < r.played.size(); i++) {
    EXPECT_EQ(r.played[i].ptsNs, int64_t(i) * 100000000);
    EXPECT_EQ(r.played[i].frames, kFrames);
    ASSERT_EQ(r.played[i].bytes.size(), size_t(kFrames) * 8);
    float first;
    std::memcpy(&first, r.played[i].bytes.data(), 4);
    EXPECT_EQ(first, float(i));
  }
  // The played buffers were refilled: one second is queued again.
  ASSERT_TRUE(rig.WaitFor([&] { return rig.Record().queuedFrames >= kRate; }));
  usleep(100000);
  EXPECT_EQ(rig.Record().played.size(), r.played.size()) << "nothing plays at rate 0";
  EXPECT_EQ(CMTimeCompare(rig.sync->currentTime(), stopped), 0);

  // Flushing drops what was queued; after the request stops nothing is asked.
  dispatch_sync(rig.queue, [&] { rig.renderer->stopRequestingMediaData(); });
  rig.renderer->flush();
  avs::RendererRecord flushed = rig.Record();
  EXPECT_EQ(flushed.queuedFrames, 0);
  EXPECT_EQ(flushed.flushes, 1u);
  EXPECT_FALSE(flushed.requesting);
  usleep(100000);
  EXPECT_EQ(rig.Record().requests, flushed.requests);
}

TEST(SampleBufferAudioRendererTest, SettingsAndNotifications) {
  Rig rig;
  rig.renderer->setAudioOutputDeviceUniqueID(NS::String::string("no-such-device", NS::UTF8StringEncoding));
  rig.renderer->setVolume(1.5f);
  rig.renderer->setMuted(true);
  EXPECT_STREQ(rig.renderer->audioOutputDeviceUniqueID()->utf8String(), "no-such-device");
  EXPECT_EQ(rig.renderer->volume(), 1.0f);
  rig.renderer->setVolume(0.25f);
  avs::RendererRecord r = rig.Record();
  EXPECT_EQ(r.deviceUID, "no-such-device");
  EXPECT_EQ(r.volume, 0.25f);
  EXPECT_TRUE(r.muted);

  std::vector<std::string> seen;
  int other = 0;
  NS::NotificationCenter* center = NS::NotificationCenter::defaultCenter();
  std::vector<NS::Object*> tokens;
  for (const char* name : {AV::SampleBufferAudioRendererOutputConfigurationDidChangeNotification,
                           AV::SampleBufferAudioRendererWasFlushedAutomaticallyNotification}) {
    tokens.push_back(center->addObserver(name, rig.renderer, nullptr, [&](const NS::Notification& n) {
      EXPECT_EQ(n.object, rig.renderer);
      seen.push_back(n.name);
    }));
  }
  tokens.push_back(center->addObserver(AV::SampleBufferAudioRendererWasFlushedAutomaticallyNotification, &other,
                                       nullptr, [&](const NS::Notification&) { other++; }));
  avs::PostOutputConfigurationChange();
  avs::PostFlushedAutomatically();
  EXPECT_EQ(seen, (std::vector<std::string>{"AVSampleBufferAudioRendererOutputConfigurationDidChangeNotification",
                                            "AVSampleBufferAudioRendererWasFlushedAutomaticallyNotification"}));
  EXPECT_EQ(other, 0) << "registered for another object";
  for (NS::Object* t : tokens) center->removeObserver(t);
  avs::PostFlushedAutomatically();
  EXPECT_EQ(seen.size(), 2u);
}

}  // namespace
