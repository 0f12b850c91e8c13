// The simulated audio server: devices and their properties, process objects,
// taps and aggregates with IO on real-time threads, listeners on the
// notification thread, state in the shared store, failures on request, and
// the audio engine's input path.
#include <AVFoundation/AVFoundation.hpp>
#include <CoreAudio/AudioHardwareTapping.h>
#include <gtest/gtest.h>
#include <pthread/pthread.h>
#include <sim/audio_server.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace as = sim::audio_server;

namespace {

AudioObjectPropertyAddress Global(AudioObjectPropertySelector s,
                                  AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal) {
  return {s, scope, kAudioObjectPropertyElementMain};
}

std::vector<AudioObjectID> IdList(AudioObjectID object, AudioObjectPropertySelector selector) {
  auto a = Global(selector);
  UInt32 size = 0;
  EXPECT_EQ(AudioObjectGetPropertyDataSize(object, &a, 0, nullptr, &size), 0);
  std::vector<AudioObjectID> ids(size / 4);
  EXPECT_EQ(AudioObjectGetPropertyData(object, &a, 0, nullptr, &size, ids.data()), 0);
  ids.resize(size / 4);
  return ids;
}

bool Contains(const std::vector<AudioObjectID>& ids, AudioObjectID id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

template <class Pred>
bool WaitFor(Pred pred) {
  for (int i = 0; i < 2000; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return pred();
}

struct Recorder {
  std::mutex mutex;
  std::vector<float> left;
  std::vector<double> sampleTimes;
  std::vector<uint64_t> hostTimes;
  std::atomic<int> calls{0};
  static OSStatus Proc(AudioObjectID, const AudioTimeStamp* now, const AudioBufferList* in, const AudioTimeStamp*,
                       AudioBufferList*, const AudioTimeStamp*, void* client) {
    auto* r = static_cast<Recorder*>(client);
    std::lock_guard guard(r->mutex);
    r->sampleTimes.push_back(now->mSampleTime);
    r->hostTimes.push_back(now->mHostTime);
    if (in && in->mNumberBuffers == 1) {
      auto* f = static_cast<const float*>(in->mBuffers[0].mData);
      for (UInt32 i = 0; i < in->mBuffers[0].mDataByteSize / 8; ++i) r->left.push_back(f[2 * i]);
    }
    r->calls++;
    return 0;
  }
};

TEST(AudioServer, DevicesHaveTheirChannelsUidsAndListenersRunOnTheNotificationThread) {
  struct Seen {
    std::atomic<int> changes{0};
    char thread[32] = {};
  } seen;
  auto listener = [](AudioObjectID, UInt32, const AudioObjectPropertyAddress*, void* c) -> OSStatus {
    auto* s = static_cast<Seen*>(c);
    qrb_pthread_getname_np(pthread_self(), s->thread, sizeof s->thread);
    s->changes++;
    return 0;
  };
  auto devices = Global(kAudioHardwarePropertyDevices);
  ASSERT_EQ(AudioObjectAddPropertyListener(kAudioObjectSystemObject, &devices, listener, &seen), 0);
  AudioObjectID console = as::AddDevice({.uid = "test-console-32", .name = "Console", .inputChannels = 32});
  ASSERT_NE(console, 0u);
  EXPECT_EQ(as::AddDevice({.uid = "test-console-32"}), 0u) << "a UID names one device";
  EXPECT_TRUE(Contains(IdList(kAudioObjectSystemObject, kAudioHardwarePropertyDevices), console));

  auto config = Global(kAudioDevicePropertyStreamConfiguration, kAudioObjectPropertyScopeInput);
  UInt32 size = 0;
  ASSERT_EQ(AudioObjectGetPropertyDataSize(console, &config, 0, nullptr, &size), 0);
  std::vector<uint8_t> bytes(size);
  ASSERT_EQ(AudioObjectGetPropertyData(console, &config, 0, nullptr, &size, bytes.data()), 0);
  auto* list = reinterpret_cast<AudioBufferList*>(bytes.data());
  EXPECT_EQ(list->mNumberBuffers, 32u);  // float, one buffer per channel

  auto uid = Global(kAudioDevicePropertyDeviceUID);
  CFStringRef text = nullptr;
  size = sizeof text;
  ASSERT_EQ(AudioObjectGetPropertyData(console, &uid, 0, nullptr, &size, &text), 0);
  EXPECT_STREQ(CFStringGetCStringPtr(text, kCFStringEncodingUTF8), "test-console-32");
  CFRelease(text);

  EXPECT_TRUE(as::RemoveDevice(console));
  EXPECT_FALSE(Contains(IdList(kAudioObjectSystemObject, kAudioHardwarePropertyDevices), console));
  ASSERT_TRUE(WaitFor([&] { return seen.changes >= 2; }));
  EXPECT_STREQ(seen.thread, "qrb-audio-notify");
  ASSERT_EQ(AudioObjectRemovePropertyListener(kAudioObjectSystemObject, &devices, listener, &seen), 0);
  EXPECT_EQ(AudioObjectGetPropertyData(console, &uid, 0, nullptr, &size, &text), kAudioHardwareBadObjectError);
}

TEST(AudioServer, TapOfAToneProcessFeedsAnAggregatesIOProcedureAtItsBufferSize) {
  as::SetClockSpeed(4);
  AudioObjectID process = as::AddProcess({.pid = getpid(), .signal = {.kind = as::Signal::Kind::kTone, .frequency = 1000, .amplitude = 0.25}});
  EXPECT_TRUE(Contains(IdList(kAudioObjectSystemObject, kAudioHardwarePropertyProcessObjectList), process));
  pid_t pid = 0;
  UInt32 size = sizeof pid;
  auto ppid = Global(kAudioProcessPropertyPID);
  ASSERT_EQ(AudioObjectGetPropertyData(process, &ppid, 0, nullptr, &size, &pid), 0);
  EXPECT_EQ(pid, getpid());

  CA::TapDescription* d = CA::TapDescription::alloc()->initStereoMixdownOfProcesses({process});
  d->setPrivate(true);
  d->setMuteBehavior(CA::TapMuteBehaviorMutedWhenTapped);
  AudioObjectID tap = 0;
  ASSERT_EQ(AudioHardwareCreateProcessTap(d, &tap), 0);
  CFStringRef uidText = CFStringCreateWithCString(nullptr, d->UUID().c_str(), kCFStringEncodingUTF8);
  CFStringRef tapKeys[] = {CFSTR("uid")};
  CFTypeRef tapValues[] = {uidText};
  CFDictionaryRef sub = CFDictionaryCreate(nullptr, reinterpret_cast<const void**>(tapKeys), reinterpret_cast<const void**>(tapValues), 1,
                                           &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  const void* items[] = {sub};
  CFArrayRef taps = CFArrayCreate(nullptr, items, 1, &kCFTypeArrayCallBacks);
  CFStringRef aggUID = CFStringCreateWithCString(nullptr, ("agg-" + d->UUID()).c_str(), kCFStringEncodingUTF8);
  CFStringRef keys[] = {CFSTR("uid"), CFSTR("private"), CFSTR("taps")};
  CFTypeRef values[] = {aggUID, kCFBooleanTrue, taps};
  CFDictionaryRef desc = CFDictionaryCreate(nullptr, reinterpret_cast<const void**>(keys), reinterpret_cast<const void**>(values), 3,
                                            &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  AudioObjectID aggregate = 0;
  ASSERT_EQ(AudioHardwareCreateAggregateDevice(desc, &aggregate), 0);
  UInt32 frames = 256;
  auto fsiz = Global(kAudioDevicePropertyBufferFrameSize);
  ASSERT_EQ(AudioObjectSetPropertyData(aggregate, &fsiz, 0, nullptr, sizeof frames, &frames), 0);

  Recorder rec;
  AudioDeviceIOProcID proc = nullptr;
  ASSERT_EQ(AudioDeviceCreateIOProcID(aggregate, Recorder::Proc, &rec, &proc), 0);
  EXPECT_FALSE(as::IsProcessMuted(process));
  ASSERT_EQ(AudioDeviceStart(aggregate, proc), 0);
  EXPECT_TRUE(as::IsProcessMuted(process)) << "muted while tapped";
  ASSERT_TRUE(WaitFor([&] { return rec.calls >= 8; }));
  ASSERT_EQ(AudioDeviceStop(aggregate, proc), 0);
  ASSERT_EQ(AudioDeviceDestroyIOProcID(aggregate, proc), 0);
  int after = rec.calls;
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(rec.calls, after) << "a destroyed procedure is not called again";

  std::lock_guard guard(rec.mutex);
  for (size_t i = 0; i < rec.sampleTimes.size(); ++i) {
    EXPECT_EQ(rec.sampleTimes[i], 256.0 * i);
    if (i) {
      EXPECT_GT(rec.hostTimes[i], rec.hostTimes[i - 1]);
    }
  }
  ASSERT_GE(rec.left.size(), 256u * 8);
  for (size_t i = 0; i < rec.left.size(); ++i)
    ASSERT_NEAR(rec.left[i], 0.25 * std::sin(2 * M_PI * 1000.0 * double(i) / 48000), 1e-5) << i;

  EXPECT_EQ(AudioHardwareDestroyAggregateDevice(aggregate), 0);
  EXPECT_EQ(AudioHardwareDestroyProcessTap(tap), 0);
  EXPECT_EQ(AudioHardwareDestroyProcessTap(tap), kAudioHardwareBadObjectError);
  for (CFTypeRef r : std::initializer_list<CFTypeRef>{desc, aggUID, taps, sub, uidText}) CFRelease(r);
  d->release();
  as::RemoveProcess(process);
  as::SetClockSpeed(1);
}

TEST(AudioServer, FailuresOnRequestAndFormatChangesReachListeners) {
  CA::TapDescription* d = CA::TapDescription::alloc()->initStereoGlobalTapButExcludeProcesses({});
  AudioObjectID tap = 0;
  as::FailCall("AudioHardwareCreateProcessTap", kAudioHardwareIllegalOperationError);
  EXPECT_EQ(AudioHardwareCreateProcessTap(d, &tap), kAudioHardwareIllegalOperationError);
  ASSERT_EQ(AudioHardwareCreateProcessTap(d, &tap), 0) << "a failure asked for once fails once";

  std::atomic<int> changes{0};
  auto format = Global(kAudioTapPropertyFormat);
  auto listener = [](AudioObjectID, UInt32, const AudioObjectPropertyAddress*, void* c) -> OSStatus {
    ++*static_cast<std::atomic<int>*>(c);
    return 0;
  };
  ASSERT_EQ(AudioObjectAddPropertyListener(tap, &format, listener, &changes), 0);
  ASSERT_TRUE(as::SetTapFormat(tap, as::PCMFormat(44100, 2, 16, false, true)));
  ASSERT_TRUE(WaitFor([&] { return changes == 1; }));
  AudioStreamBasicDescription f{};
  UInt32 size = sizeof f;
  ASSERT_EQ(AudioObjectGetPropertyData(tap, &format, 0, nullptr, &size, &f), 0);
  EXPECT_EQ(f.mSampleRate, 44100);
  EXPECT_EQ(f.mBitsPerChannel, 16u);

  as::FailCall("AudioObjectSetPropertyData/tdsc", 1234);
  auto tdsc = Global(kAudioTapPropertyDescription);
  unsigned long before = as::CallCount("AudioObjectSetPropertyData/tdsc");
  EXPECT_EQ(AudioObjectSetPropertyData(tap, &tdsc, 0, nullptr, sizeof d, &d), 1234);
  EXPECT_EQ(as::CallCount("AudioObjectSetPropertyData/tdsc"), before + 1);
  d->setBundleIDs({"com.example.one"});
  ASSERT_EQ(AudioObjectSetPropertyData(tap, &tdsc, 0, nullptr, sizeof d, &d), 0);
  CA::TapDescription* read = nullptr;
  size = sizeof read;
  ASSERT_EQ(AudioObjectGetPropertyData(tap, &tdsc, 0, nullptr, &size, &read), 0);
  EXPECT_EQ(read->bundleIDs(), std::vector<std::string>{"com.example.one"});
  EXPECT_TRUE(read->isExclusive());
  read->release();
  ASSERT_EQ(AudioObjectRemovePropertyListener(tap, &format, listener, &changes), 0);
  EXPECT_EQ(AudioHardwareDestroyProcessTap(tap), 0);
  d->release();
}

TEST(AudioServer, TapsAndAggregatesLeftBehindAreSeenAndRemovedByALaterProcess) {
  std::string program = std::string(QRB_OUT_DIR) + "/tests/audio_tap_leaver";
  FILE* child = popen(program.c_str(), "r");
  ASSERT_NE(child, nullptr);
  unsigned tap = 0, aggregate = 0;
  ASSERT_EQ(std::fscanf(child, "%u %u", &tap, &aggregate), 2);
  ASSERT_EQ(pclose(child), 0);
  EXPECT_TRUE(Contains(IdList(kAudioObjectSystemObject, kAudioHardwarePropertyTapList), tap));
  EXPECT_TRUE(Contains(IdList(kAudioObjectSystemObject, kAudioHardwarePropertyDevices), aggregate));
  auto name = Global(kAudioObjectPropertyName);
  CFStringRef text = nullptr;
  UInt32 size = sizeof text;
  ASSERT_EQ(AudioObjectGetPropertyData(aggregate, &name, 0, nullptr, &size, &text), 0);
  EXPECT_STREQ(CFStringGetCStringPtr(text, kCFStringEncodingUTF8), "left behind");
  CFRelease(text);
  EXPECT_EQ(AudioHardwareDestroyAggregateDevice(aggregate), 0);
  EXPECT_EQ(AudioHardwareDestroyProcessTap(tap), 0);
  EXPECT_FALSE(Contains(IdList(kAudioObjectSystemObject, kAudioHardwarePropertyTapList), tap));
  EXPECT_FALSE(Contains(IdList(kAudioObjectSystemObject, kAudioHardwarePropertyDevices), aggregate));
}

TEST(AudioServer, AudioEngineInputHandsEveryChannelToTheSink) {
  as::SetClockSpeed(4);
  AudioObjectID device = as::AddDevice({.uid = "test-engine-input", .name = "Interface", .inputChannels = 4, .bufferFrames = 128});
  AV::AudioEngine* engine = AV::AudioEngine::alloc()->init();
  ASSERT_EQ(AudioUnitSetProperty(engine->inputNode()->audioUnit(), kAudioOutputUnitProperty_CurrentDevice,
                                 kAudioUnitScope_Global, 0, &device, sizeof device), 0);
  NS::AutoreleasePool* pool = NS::AutoreleasePool::alloc()->init();
  AV::AudioFormat* format = engine->inputNode()->inputFormatForBus(0);
  EXPECT_EQ(format->commonFormat(), AV::AudioPCMFormatFloat32);
  EXPECT_FALSE(format->isInterleaved());
  EXPECT_EQ(format->channelCount(), 4u);
  std::atomic<int> deliveries{0}, wrongShape{0};
  AV::AudioSinkNode* sink = AV::AudioSinkNode::alloc()->initWithReceiverBlock(
      [&](const AudioTimeStamp*, UInt32 frames, const AudioBufferList* list) -> OSStatus {
        if (frames != 128 || list->mNumberBuffers != 4 || list->mBuffers[3].mDataByteSize != 128 * 4) wrongShape++;
        deliveries++;
        return 0;
      });
  engine->attachNode(sink);
  engine->connect(engine->inputNode(), sink, format);
  NS::Error* error = nullptr;
  ASSERT_TRUE(engine->startAndReturnError(&error));
  ASSERT_TRUE(WaitFor([&] { return deliveries >= 4; }));
  engine->stop();
  EXPECT_EQ(wrongShape, 0);

  as::FailCall("AVAudioEngine.startAndReturnError", 42);
  EXPECT_FALSE(engine->startAndReturnError(&error));
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code(), 42);
  pool->drain();
  engine->detachNode(sink);
  sink->release();
  engine->release();
  as::RemoveDevice(device);
  as::SetClockSpeed(1);
}

}  // namespace
