// The simulated audio server's output side: output streams and their
// formats, physical format changes that the device confirms later or never,
// hog mode and mixing in the shared state, the output units pulling from
// their render callbacks into what the device records, and the channel
// layout services.
#include <AudioToolbox/AudioToolbox.h>
#include <CoreAudio/HostTime.h>
#include <gtest/gtest.h>
#include <mach/mach_time.h>
#include <sim/audio_server.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace as = sim::audio_server;

namespace {

AudioObjectPropertyAddress Addr(AudioObjectPropertySelector s,
                                AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal) {
  return {s, scope, kAudioObjectPropertyElementMain};
}

template <class T>
OSStatus Get(AudioObjectID object, AudioObjectPropertySelector s, T* value,
             AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal) {
  auto a = Addr(s, scope);
  UInt32 size = sizeof(T);
  return AudioObjectGetPropertyData(object, &a, 0, nullptr, &size, value);
}

template <class T>
OSStatus Set(AudioObjectID object, AudioObjectPropertySelector s, const T& value) {
  auto a = Addr(s);
  return AudioObjectSetPropertyData(object, &a, 0, nullptr, sizeof(T), &value);
}

template <class T>
std::vector<T> GetArray(AudioObjectID object, AudioObjectPropertySelector s,
                        AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal) {
  auto a = Addr(s, scope);
  UInt32 size = 0;
  EXPECT_EQ(AudioObjectGetPropertyDataSize(object, &a, 0, nullptr, &size), 0);
  std::vector<T> out(size / sizeof(T));
  EXPECT_EQ(AudioObjectGetPropertyData(object, &a, 0, nullptr, &size, out.data()), 0);
  return out;
}

bool Same(const AudioStreamBasicDescription& a, const AudioStreamBasicDescription& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

template <class Pred>
bool WaitFor(Pred pred, int ms = 5000) {
  for (int i = 0; i < ms / 5; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return pred();
}

std::string UniqueUID(const char* what) { return std::string(what) + "-" + std::to_string(getpid()); }

AudioObjectID TranslateUID(const std::string& uid) {
  CFStringRef text = CFStringCreateWithCString(kCFAllocatorDefault, uid.c_str(), kCFStringEncodingUTF8);
  AudioObjectID device = 12345;
  AudioValueTranslation t{&text, sizeof text, &device, sizeof device};
  auto a = Addr(kAudioHardwarePropertyDeviceForUID);
  UInt32 size = sizeof t;
  EXPECT_EQ(AudioObjectGetPropertyData(kAudioObjectSystemObject, &a, 0, nullptr, &size, &t), 0);
  CFRelease(text);
  return device;
}

const AudioStreamBasicDescription kFloat48 = as::PCMFormat(48000, 2, 32, true, true);
const AudioStreamBasicDescription kS16_48 = as::PCMFormat(48000, 2, 16, false, true);
const AudioStreamBasicDescription kS16_44 = as::PCMFormat(44100, 2, 16, false, true);
const AudioStreamBasicDescription kAC3 = {.mSampleRate = 48000, .mFormatID = kAudioFormat60958AC3,
                                          .mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked,
                                          .mBytesPerPacket = 4, .mFramesPerPacket = 1, .mBytesPerFrame = 4,
                                          .mChannelsPerFrame = 2, .mBitsPerChannel = 16, .mReserved = 0};

TEST(AudioOutput, OutputStreamsFormatsLatencyAndLayoutsAreProperties) {
  as::DeviceSpec spec{.uid = UniqueUID("props"), .name = "Props", .bufferFrames = 256};
  spec.outputFormats = {kS16_48, kS16_44, kAC3};
  spec.leadingInputStreams = 1;
  spec.latencyFrames = 30;
  spec.safetyOffsetFrames = 12;
  spec.preferredStereo[0] = 3;
  spec.preferredStereo[1] = 4;
  spec.preferredLayout = {1, 2, 3, 4, 5, 6};
  AudioObjectID dev = as::AddDevice(spec);
  ASSERT_NE(dev, 0u);
  EXPECT_EQ(TranslateUID(spec.uid), dev);
  EXPECT_EQ(TranslateUID("no-such-device"), kAudioObjectUnknown);  // no error, device 0

  std::vector<AudioObjectID> streams = GetArray<AudioObjectID>(dev, kAudioDevicePropertyStreams, kAudioObjectPropertyScopeOutput);
  ASSERT_EQ(streams.size(), 2u);
  UInt32 direction = 9;
  EXPECT_EQ(Get(streams[0], kAudioStreamPropertyDirection, &direction), 0);
  EXPECT_EQ(direction, 1u);
  EXPECT_EQ(Get(streams[1], kAudioStreamPropertyDirection, &direction), 0);
  EXPECT_EQ(direction, 0u);
  auto ranged = GetArray<AudioStreamRangedDescription>(streams[1], kAudioStreamPropertyAvailablePhysicalFormats);
  ASSERT_EQ(ranged.size(), 3u);
  EXPECT_TRUE(Same(ranged[2].mFormat, kAC3));
  AudioStreamBasicDescription physical{}, virt{};
  EXPECT_EQ(Get(streams[1], kAudioStreamPropertyPhysicalFormat, &physical), 0);
  EXPECT_TRUE(Same(physical, kS16_48));  // the first available one
  EXPECT_EQ(Get(streams[1], kAudioStreamPropertyVirtualFormat, &virt), 0);
  EXPECT_TRUE(Same(virt, kFloat48));

  struct { AudioObjectPropertySelector selector; UInt32 value; } frames[] = {
      {kAudioDevicePropertyLatency, 30}, {kAudioDevicePropertySafetyOffset, 12}, {kAudioDevicePropertyBufferFrameSize, 256}};
  for (auto& f : frames) {
    UInt32 v = 0;
    EXPECT_EQ(Get(dev, f.selector, &v, kAudioObjectPropertyScopeOutput), 0) << as::FourCC(f.selector);
    EXPECT_EQ(v, f.value) << as::FourCC(f.selector);
  }
  Float64 rate = 0;
  EXPECT_EQ(Get(dev, kAudioDevicePropertyNominalSampleRate, &rate, kAudioObjectPropertyScopeOutput), 0);
  EXPECT_EQ(rate, 48000);
  UInt32 stereo[2] = {};
  EXPECT_EQ(Get(dev, kAudioDevicePropertyPreferredChannelsForStereo, &stereo), 0);
  EXPECT_EQ(stereo[0], 3u);
  EXPECT_EQ(stereo[1], 4u);
  auto layoutBytes = GetArray<uint8_t>(dev, kAudioDevicePropertyPreferredChannelLayout, kAudioObjectPropertyScopeOutput);
  ASSERT_GE(layoutBytes.size(), offsetof(AudioChannelLayout, mChannelDescriptions) + 6 * sizeof(AudioChannelDescription));
  auto* layout = reinterpret_cast<const AudioChannelLayout*>(layoutBytes.data());
  EXPECT_EQ(layout->mChannelLayoutTag, UInt32(kAudioChannelLayoutTag_UseChannelDescriptions));
  ASSERT_EQ(layout->mNumberChannelDescriptions, 6u);
  EXPECT_EQ(layout->mChannelDescriptions[5].mChannelLabel, 6u);

  // A device without output streams has an empty output configuration and no layout.
  AudioObjectID mic = as::AddDevice({.uid = UniqueUID("mic"), .name = "Mic", .inputChannels = 1});
  auto config = GetArray<uint8_t>(mic, kAudioDevicePropertyStreamConfiguration, kAudioObjectPropertyScopeOutput);
  ASSERT_GE(config.size(), sizeof(UInt32));
  EXPECT_EQ(reinterpret_cast<const AudioBufferList*>(config.data())->mNumberBuffers, 0u);
  auto a = Addr(kAudioDevicePropertyPreferredChannelLayout, kAudioObjectPropertyScopeOutput);
  EXPECT_FALSE(AudioObjectHasProperty(mic, &a));
  EXPECT_TRUE(as::RemoveDevice(mic));
  EXPECT_TRUE(as::RemoveDevice(dev));
}

std::atomic<int> formatNotices{0};
OSStatus CountFormatNotice(AudioObjectID, UInt32, const AudioObjectPropertyAddress*, void*) {
  ++formatNotices;
  return 0;
}

TEST(AudioOutput, PhysicalFormatChangesAreConfirmedLaterOrNever) {
  struct Case {
    int delayMs;
    bool confirmed;
  } cases[] = {{100, true}, {-1, false}};
  for (const Case& c : cases) {
    as::DeviceSpec spec{.uid = UniqueUID("pft") + std::to_string(c.delayMs), .name = "Pft"};
    spec.outputFormats = {kS16_48, kS16_44};
    spec.physicalFormatDelayMs = c.delayMs;
    AudioObjectID dev = as::AddDevice(spec);
    ASSERT_NE(dev, 0u);
    AudioObjectID stream = GetArray<AudioObjectID>(dev, kAudioDevicePropertyStreams, kAudioObjectPropertyScopeOutput).at(0);
    auto a = Addr(kAudioStreamPropertyPhysicalFormat);
    formatNotices = 0;
    ASSERT_EQ(AudioObjectAddPropertyListener(stream, &a, CountFormatNotice, nullptr), 0);
    Boolean settable = false;
    EXPECT_EQ(AudioObjectIsPropertySettable(stream, &a, &settable), 0);
    EXPECT_TRUE(settable);
    EXPECT_EQ(Set(stream, kAudioStreamPropertyPhysicalFormat, kFloat48), kAudioDeviceUnsupportedFormatError);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Set(stream, kAudioStreamPropertyPhysicalFormat, kS16_44), 0);
    AudioStreamBasicDescription now{};
    EXPECT_EQ(Get(stream, kAudioStreamPropertyPhysicalFormat, &now), 0);
    EXPECT_TRUE(Same(now, kS16_48)) << "the change is not there at once";
    bool changed = WaitFor([&] { return Get(stream, kAudioStreamPropertyPhysicalFormat, &now) == 0 && Same(now, kS16_44); }, 600);
    EXPECT_EQ(changed, c.confirmed) << c.delayMs;
    if (c.confirmed) {
      EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
      EXPECT_TRUE(WaitFor([] { return formatNotices.load() == 1; }));
      EXPECT_TRUE(Same(as::SharedState(spec.uid).physicalFormat, kS16_44));
      Float64 rate = 0;
      EXPECT_EQ(Get(dev, kAudioDevicePropertyNominalSampleRate, &rate, kAudioObjectPropertyScopeOutput), 0);
      EXPECT_EQ(rate, 44100);
      Set(stream, kAudioStreamPropertyPhysicalFormat, kS16_48);  // leave the shared state as it was
      EXPECT_TRUE(WaitFor([&] { return Same(as::SharedState(spec.uid).physicalFormat, kS16_48); }));
    } else {
      EXPECT_EQ(formatNotices.load(), 0);
    }
    EXPECT_EQ(AudioObjectRemovePropertyListener(stream, &a, CountFormatNotice, nullptr), 0);
    EXPECT_TRUE(as::RemoveDevice(dev));
  }
}

TEST(AudioOutput, HogModeAndMixingAreSharedAndMixingCanBeFixedOrAbsent) {
  using Mixing = as::DeviceSpec::Mixing;
  struct Case {
    Mixing mixing;
    bool has, settable;
    OSStatus setStatus;
  } cases[] = {{Mixing::kSettable, true, true, 0},
               {Mixing::kFixed, true, false, kAudioHardwareIllegalOperationError},
               {Mixing::kAbsent, false, false, kAudioHardwareUnknownPropertyError}};
  for (const Case& c : cases) {
    as::DeviceSpec spec{.uid = UniqueUID("hog") + std::to_string(int(c.mixing)), .name = "Hog", .outputChannels = 2};
    spec.mixing = c.mixing;
    AudioObjectID dev = as::AddDevice(spec);
    auto mix = Addr(kAudioDevicePropertySupportsMixing);
    EXPECT_EQ(bool(AudioObjectHasProperty(dev, &mix)), c.has);
    Boolean settable = true;
    if (c.has) {
      EXPECT_EQ(AudioObjectIsPropertySettable(dev, &mix, &settable), 0);
      EXPECT_EQ(bool(settable), c.settable);
    }
    EXPECT_EQ(Set<UInt32>(dev, kAudioDevicePropertySupportsMixing, 0), c.setStatus);
    EXPECT_EQ(as::SharedState(spec.uid).mixing, c.setStatus != 0);
    Set<UInt32>(dev, kAudioDevicePropertySupportsMixing, 1);

    pid_t owner = 0;
    EXPECT_EQ(Get(dev, kAudioDevicePropertyHogMode, &owner), 0);
    EXPECT_EQ(owner, -1);
    EXPECT_EQ(Set<pid_t>(dev, kAudioDevicePropertyHogMode, getpid()), 0);
    EXPECT_EQ(Get(dev, kAudioDevicePropertyHogMode, &owner), 0);
    EXPECT_EQ(owner, getpid());
    EXPECT_EQ(as::SharedState(spec.uid).hogOwner, getpid());
    EXPECT_EQ(Set<pid_t>(dev, kAudioDevicePropertyHogMode, getpid() + 1), kAudioHardwareIllegalOperationError);
    EXPECT_EQ(Set<pid_t>(dev, kAudioDevicePropertyHogMode, -1), 0);
    EXPECT_EQ(as::SharedState(spec.uid).hogOwner, -1);
    EXPECT_TRUE(as::RemoveDevice(dev));
  }
}

struct RenderLog {
  std::atomic<int> calls{0};
  std::atomic<UInt32> frames{0};
  std::atomic<int16_t> next{1};
};

// Writes 16-bit stereo frames 1, 2, 3, ... (both channels alike).
OSStatus RenderRamp(void* ref, AudioUnitRenderActionFlags*, const AudioTimeStamp* ts, UInt32, UInt32 frames,
                    AudioBufferList* io) {
  auto* log = static_cast<RenderLog*>(ref);
  EXPECT_NE(ts->mHostTime, 0u);
  auto* p = static_cast<int16_t*>(io->mBuffers[0].mData);
  EXPECT_EQ(io->mBuffers[0].mDataByteSize, frames * 4);
  for (UInt32 i = 0; i < frames; ++i) {
    int16_t v = log->next++;
    p[2 * i] = p[2 * i + 1] = v;
  }
  log->frames = frames;
  ++log->calls;
  return 0;
}

AudioUnit OpenUnit(OSType subType, RenderLog* log, AudioObjectID device) {
  AudioComponentDescription desc{kAudioUnitType_Output, subType, kAudioUnitManufacturer_Apple, 0, 0};
  AudioComponent comp = AudioComponentFindNext(nullptr, &desc);
  EXPECT_NE(comp, nullptr);
  AudioUnit unit = nullptr;
  EXPECT_EQ(AudioComponentInstanceNew(comp, &unit), 0);
  EXPECT_EQ(AudioUnitInitialize(unit), 0);
  EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &kS16_48, sizeof kS16_48), 0);
  if (device) {
    EXPECT_EQ(AudioUnitSetProperty(unit, kAudioOutputUnitProperty_CurrentDevice, kAudioUnitScope_Global, 0, &device,
                                   sizeof device), 0);
  }
  AURenderCallbackStruct cb{RenderRamp, log};
  EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &cb, sizeof cb), 0);
  return unit;
}

TEST(AudioOutput, HalUnitConvertsItsFramesAppliesVolumeAndTheDeviceRecordsThem) {
  AudioComponentDescription unknown{kAudioUnitType_Output, AUDIO_FOURCC('x', 'x', 'x', 'x'), kAudioUnitManufacturer_Apple, 0, 0};
  EXPECT_EQ(AudioComponentFindNext(nullptr, &unknown), nullptr);
  AudioObjectID dev = as::AddDevice({.uid = UniqueUID("hal"), .name = "Hal", .outputChannels = 2, .bufferFrames = 512});
  RenderLog log;
  AudioUnit unit = OpenUnit(kAudioUnitSubType_HALOutput, &log, dev);
  as::SetOutputUnitLatency(0.002);
  Float64 latency = 0;
  UInt32 size = sizeof latency;
  EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, &latency, &size), 0);
  EXPECT_EQ(latency, 0.002);
  as::SetOutputUnitLatency(0);
  EXPECT_EQ(AudioUnitSetParameter(unit, kHALOutputParam_Volume, kAudioUnitScope_Global, 0, 0.5f, 0), 0);
  AudioUnitParameterValue volume = 0;
  EXPECT_EQ(AudioUnitGetParameter(unit, kHALOutputParam_Volume, kAudioUnitScope_Global, 0, &volume), 0);
  EXPECT_EQ(volume, 0.5f);
  EXPECT_EQ(AudioOutputUnitStart(unit), 0);
  EXPECT_EQ(AudioOutputUnitStart(unit), 0);  // starting a running unit is harmless
  ASSERT_TRUE(WaitFor([&] { return log.calls.load() >= 3; }));
  EXPECT_EQ(AudioOutputUnitStop(unit), 0);
  EXPECT_EQ(log.frames.load(), 512u);
  std::vector<uint8_t> bytes = as::RecordedOutput(dev);
  ASSERT_EQ(bytes.size(), size_t(log.calls.load()) * 512 * 8);
  std::vector<float> got(bytes.size() / 4);
  std::memcpy(got.data(), bytes.data(), bytes.size());
  for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], float(i / 2 + 1) / 32768.0f * 0.5f) << i;
  AudioComponentInstanceDispose(unit);
  EXPECT_TRUE(as::RemoveDevice(dev));
}

// A 1 kHz sine at half scale, continuous across calls, in float planes.
struct SineSource {
  double rate;
  uint64_t at = 0;
  static OSStatus Render(void* ctx, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames,
                         AudioBufferList* list) {
    auto* s = static_cast<SineSource*>(ctx);
    for (UInt32 i = 0; i < frames; ++i, ++s->at) {
      float v = float(0.5 * std::sin(2 * M_PI * 1000.0 * double(s->at) / s->rate));
      for (UInt32 b = 0; b < list->mNumberBuffers; ++b) static_cast<float*>(list->mBuffers[b].mData)[i] = v;
    }
    return 0;
  }
};

TEST(AudioOutput, HalUnitResamplesToTheDeviceRate) {
  AudioObjectID dev = as::AddDevice({.uid = UniqueUID("hal-rate"), .name = "Hal rate", .outputChannels = 2,
                                     .bufferFrames = 512});
  AudioComponentDescription desc{kAudioUnitType_Output, kAudioUnitSubType_HALOutput, kAudioUnitManufacturer_Apple, 0, 0};
  AudioUnit unit = nullptr;
  ASSERT_EQ(AudioComponentInstanceNew(AudioComponentFindNext(nullptr, &desc), &unit), 0);
  ASSERT_EQ(AudioUnitInitialize(unit), 0);
  const AudioStreamBasicDescription planar44 = as::PCMFormat(44100, 2, 32, true, false);
  ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &planar44,
                                 sizeof planar44), 0);
  ASSERT_EQ(AudioUnitSetProperty(unit, kAudioOutputUnitProperty_CurrentDevice, kAudioUnitScope_Global, 0, &dev,
                                 sizeof dev), 0);
  SineSource sine{44100};
  AURenderCallbackStruct cb{SineSource::Render, &sine};
  ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &cb, sizeof cb), 0);
  ASSERT_EQ(AudioOutputUnitStart(unit), 0);
  ASSERT_TRUE(WaitFor([&] { return as::RecordedOutput(dev).size() >= 48000 * 8 / 2; }));
  EXPECT_EQ(AudioOutputUnitStop(unit), 0);
  std::vector<uint8_t> bytes = as::RecordedOutput(dev);
  std::vector<float> got(bytes.size() / 4);
  std::memcpy(got.data(), bytes.data(), got.size() * 4);
  // Past the resampler's start: a 1 kHz sine at 48 kHz, in both channels,
  // with no gap between device cycles.
  const size_t from = 2048, frames = 48000 * 4 / 10;
  ASSERT_GE(got.size() / 2, from + frames);
  int crossings = 0;
  float peak = 0, worst_step = 0;
  for (size_t i = from; i < from + frames; ++i) {
    EXPECT_EQ(got[2 * i], got[2 * i + 1]) << i;
    crossings += (got[2 * i] >= 0) != (got[2 * (i - 1)] >= 0);
    peak = std::max(peak, std::fabs(got[2 * i]));
    worst_step = std::max(worst_step, std::fabs(got[2 * i] - got[2 * (i - 1)]));
  }
  EXPECT_NEAR(crossings, 2 * 1000 * 4 / 10, 4);
  EXPECT_NEAR(peak, 0.5f, 0.02f);
  EXPECT_LT(worst_step, 0.5f * 2 * float(M_PI) * 1000 / 48000 * 1.1f) << "a sine's largest step: no gaps";
  AudioComponentInstanceDispose(unit);
  EXPECT_TRUE(as::RemoveDevice(dev));
}

TEST(AudioOutput, DefaultOutputUnitFollowsTheDefaultDevice) {
  AudioObjectID first = as::AddDevice({.uid = UniqueUID("def1"), .name = "One", .outputChannels = 2});
  AudioObjectID second = as::AddDevice({.uid = UniqueUID("def2"), .name = "Two", .outputChannels = 2});
  ASSERT_TRUE(as::SetDefaultOutputDevice(first));
  RenderLog log;
  AudioUnit unit = OpenUnit(kAudioUnitSubType_DefaultOutput, &log, 0);
  EXPECT_EQ(AudioOutputUnitStart(unit), 0);
  ASSERT_TRUE(WaitFor([&] { return !as::RecordedOutput(first).empty(); }));
  ASSERT_TRUE(as::SetDefaultOutputDevice(second));
  EXPECT_TRUE(WaitFor([&] { return !as::RecordedOutput(second).empty(); }));
  AudioComponentInstanceDispose(unit);
  as::RemoveDevice(first);
  as::RemoveDevice(second);
  for (auto& d : as::Devices())
    if (d.uid == "BuiltInSpeakerDevice") as::SetDefaultOutputDevice(d.id);
}

TEST(AudioOutput, HostTimeConvertsWithTheTimebase) {
  UInt64 host = AudioGetCurrentHostTime();
  EXPECT_NEAR(double(AudioConvertHostTimeToNanos(host)), double(host) * 125 / 3, 1000);
  EXPECT_NEAR(double(AudioConvertNanosToHostTime(AudioConvertHostTimeToNanos(host))), double(host), 2);
}

TEST(AudioOutput, ChannelLayoutServicesAnswerKnownTagsAndBitmaps) {
  struct Case {
    AudioFormatPropertyID property;
    UInt32 specifier;
    OSStatus status;
    std::vector<UInt32> labels;
  } cases[] = {
      {kAudioFormatProperty_ChannelLayoutForTag, (101u << 16) | 2, 0, {1, 2}},
      {kAudioFormatProperty_ChannelLayoutForTag, (121u << 16) | 6, 0, {1, 2, 3, 4, 5, 6}},
      {kAudioFormatProperty_ChannelLayoutForTag, (128u << 16) | 8, 0, {1, 2, 3, 4, 5, 6, 33, 34}},
      {kAudioFormatProperty_ChannelLayoutForTag, (101u << 16) | 3, kAudioFormatUnknownFormatError, {}},
      {kAudioFormatProperty_ChannelLayoutForTag, (190u << 16) | 6, kAudioFormatUnknownFormatError, {}},
      {kAudioFormatProperty_ChannelLayoutForBitmap, 0x3F, 0, {1, 2, 3, 4, 5, 6}},
      {kAudioFormatProperty_ChannelLayoutForBitmap, 0, kAudioFormatUnknownFormatError, {}},
      {AUDIO_FOURCC('n', 'o', 'p', 'e'), 0, kAudioFormatUnsupportedPropertyError, {}},
  };
  for (const Case& c : cases) {
    UInt32 size = 0;
    ASSERT_EQ(AudioFormatGetPropertyInfo(c.property, sizeof c.specifier, &c.specifier, &size), c.status) << c.specifier;
    if (c.status) continue;
    std::vector<uint8_t> bytes(size);
    ASSERT_EQ(AudioFormatGetProperty(c.property, sizeof c.specifier, &c.specifier, &size, bytes.data()), 0);
    auto* layout = reinterpret_cast<const AudioChannelLayout*>(bytes.data());
    ASSERT_EQ(layout->mNumberChannelDescriptions, c.labels.size());
    for (size_t i = 0; i < c.labels.size(); ++i) EXPECT_EQ(layout->mChannelDescriptions[i].mChannelLabel, c.labels[i]);
  }
}

}  // namespace
