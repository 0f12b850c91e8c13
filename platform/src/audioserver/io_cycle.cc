// The audio server's IO cycle over a driver: single operations for tests that
// pick their own sample times, and a real-time IO thread that follows the
// device clock through the driver's zero time stamps.
#include <mach/mach_time.h>
#include <pthread.h>
#include <sim/audio_server_host.h>

#include <algorithm>
#include <cmath>

#include "../mach/mach_ticks.h"

namespace sim {
namespace {

double HostTicksPerFrame(Float64 sampleRate) { return qrb::mach::kTicksPerSecond / sampleRate; }

// The monotonic clock's time point of a host time.
std::chrono::steady_clock::time_point SteadyTimeOf(UInt64 hostTime) {
  auto ns = static_cast<int64_t>(qrb::mach::TicksToNanoseconds(hostTime));
  return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ns));
}

AudioTimeStamp SampleTimeStamp(Float64 sampleTime) {
  AudioTimeStamp stamp{};
  stamp.mSampleTime = sampleTime;
  stamp.mRateScalar = 1.0;
  stamp.mFlags = kAudioTimeStampSampleTimeValid;
  return stamp;
}

AudioServerPlugInIOCycleInfo CycleInfo(UInt64 counter, UInt32 frames, Float64 inputTime, Float64 outputTime,
                                       Float64 currentTime, double ticksPerFrame) {
  AudioServerPlugInIOCycleInfo cycle{};
  cycle.mIOCycleCounter = counter;
  cycle.mNominalIOBufferFrameSize = frames;
  cycle.mInputTime = SampleTimeStamp(inputTime);
  cycle.mOutputTime = SampleTimeStamp(outputTime);
  cycle.mCurrentTime = SampleTimeStamp(currentTime);
  cycle.mMainHostTicksPerFrame = ticksPerFrame;
  cycle.mDeviceHostTicksPerFrame = ticksPerFrame;
  return cycle;
}

void Append(AudioRecording* recording, Float64 sampleTime, const std::vector<float>& samples) {
  if (recording->samples.empty()) recording->firstSampleTime = sampleTime;
  recording->samples.insert(recording->samples.end(), samples.begin(), samples.end());
}

}  // namespace

OSStatus AudioServerDriverHost::DoOperation(UInt32 clientID, UInt32 operation, AudioObjectID stream,
                                            const AudioServerPlugInIOCycleInfo& cycle, float* samples, UInt32 frames) {
  const AudioServerPlugInDriverInterface& driver = calls();
  OSStatus status = driver.BeginIOOperation(driver_, device_.device, clientID, operation, frames, &cycle);
  if (status != kAudioHardwareNoError) return status;
  status = driver.DoIOOperation(driver_, device_.device, stream, clientID, operation, frames, &cycle, samples, nullptr);
  OSStatus ended = driver.EndIOOperation(driver_, device_.device, clientID, operation, frames, &cycle);
  return status != kAudioHardwareNoError ? status : ended;
}

OSStatus AudioServerDriverHost::WriteMix(UInt32 clientID, Float64 outputSampleTime, float* samples, UInt32 frames) {
  auto cycle = CycleInfo(0, frames, outputSampleTime, outputSampleTime, outputSampleTime,
                         HostTicksPerFrame(device_.sampleRate));
  return DoOperation(clientID, kAudioServerPlugInIOOperationWriteMix, device_.outputStream, cycle, samples, frames);
}

OSStatus AudioServerDriverHost::ReadInput(UInt32 clientID, Float64 inputSampleTime, float* samples, UInt32 frames) {
  auto cycle = CycleInfo(0, frames, inputSampleTime, inputSampleTime, inputSampleTime,
                         HostTicksPerFrame(device_.sampleRate));
  return DoOperation(clientID, kAudioServerPlugInIOOperationReadInput, device_.inputStream, cycle, samples, frames);
}

OSStatus AudioServerDriverHost::StartRealTimeIO(UInt32 clientID, UInt32 bufferFrames) {
  if (ioThread_.joinable() || bufferFrames == 0 || device_.channels == 0) return kAudioHardwareIllegalOperationError;
  OSStatus status = AddClient(clientID);
  if (status == kAudioHardwareNoError) {
    status = StartIO(clientID);
    if (status != kAudioHardwareNoError) RemoveClient(clientID);
  }
  if (status != kAudioHardwareNoError) return status;
  {
    std::lock_guard<std::mutex> lock(ioMutex_);
    ioStopping_ = false;
    ioWriting_ = false;
    ioClient_ = clientID;
    ioStatus_ = kAudioHardwareNoError;
    queued_.clear();
    playedEnd_ = 0;
    written_ = AudioRecording{};
    read_ = AudioRecording{};
  }
  ioThread_ = std::thread([this, clientID, bufferFrames] { RunIOCycles(clientID, bufferFrames); });
  return kAudioHardwareNoError;
}

OSStatus AudioServerDriverHost::StopRealTimeIO() {
  if (!ioThread_.joinable()) return kAudioHardwareNotRunningError;
  {
    std::lock_guard<std::mutex> lock(ioMutex_);
    ioStopping_ = true;
  }
  ioChanged_.notify_all();
  ioThread_.join();
  OSStatus stopped = StopIO(ioClient_);
  OSStatus removed = RemoveClient(ioClient_);
  if (stopped == kAudioHardwareNoError) stopped = removed;
  std::lock_guard<std::mutex> lock(ioMutex_);
  return ioStatus_ != kAudioHardwareNoError ? ioStatus_ : stopped;
}

void AudioServerDriverHost::Play(const std::vector<float>& samples) {
  std::lock_guard<std::mutex> lock(ioMutex_);
  queued_.insert(queued_.end(), samples.begin(), samples.end());
}

bool AudioServerDriverHost::WaitUntilPlayed(std::chrono::milliseconds timeout, Float64* endSampleTime) {
  std::unique_lock<std::mutex> lock(ioMutex_);
  bool played = ioChanged_.wait_for(lock, timeout, [this] {
    return (queued_.empty() && !ioWriting_) || ioStatus_ != kAudioHardwareNoError;
  });
  if (!played || ioStatus_ != kAudioHardwareNoError) return false;
  if (endSampleTime) *endSampleTime = playedEnd_;
  return true;
}

bool AudioServerDriverHost::WaitForInput(Float64 endSampleTime, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(ioMutex_);
  return ioChanged_.wait_for(lock, timeout, [&] {
    if (ioStatus_ != kAudioHardwareNoError) return true;
    return !read_.samples.empty() &&
           read_.firstSampleTime + static_cast<Float64>(read_.samples.size() / device_.channels) >= endSampleTime;
  }) && ioStatus_ == kAudioHardwareNoError;
}

AudioRecording AudioServerDriverHost::Written() const {
  std::lock_guard<std::mutex> lock(ioMutex_);
  return written_;
}

AudioRecording AudioServerDriverHost::Read() const {
  std::lock_guard<std::mutex> lock(ioMutex_);
  return read_;
}

void AudioServerDriverHost::RunIOCycles(UInt32 clientID, UInt32 bufferFrames) {
  pthread_setname_np(pthread_self(), "qrb-audio-io");
  const UInt32 channels = device_.channels;
  const double ticksPerFrame = HostTicksPerFrame(device_.sampleRate);
  auto fail = [this](OSStatus status) {
    std::lock_guard<std::mutex> lock(ioMutex_);
    if (ioStatus_ == kAudioHardwareNoError) ioStatus_ = status;
    ioChanged_.notify_all();
  };

  // Which operations the driver takes part in, asked once per run.
  Boolean willRead = false, willWrite = false, inPlace = false;
  OSStatus status = calls().WillDoIOOperation(driver_, device_.device, clientID, kAudioServerPlugInIOOperationReadInput,
                                              &willRead, &inPlace);
  if (status == kAudioHardwareNoError)
    status = calls().WillDoIOOperation(driver_, device_.device, clientID, kAudioServerPlugInIOOperationWriteMix,
                                       &willWrite, &inPlace);
  Float64 zeroSample = 0;
  UInt64 zeroHost = 0, seed = 0;
  if (status == kAudioHardwareNoError) status = GetZeroTimeStamp(clientID, &zeroSample, &zeroHost, &seed);
  if (status != kAudioHardwareNoError) return fail(status);

  // The first cycle reads the period the device clock is in now.
  UInt64 now = mach_absolute_time();
  double nowSample = zeroSample + (static_cast<double>(now) - static_cast<double>(zeroHost)) / ticksPerFrame;
  Float64 t = std::floor(std::max(nowSample, 0.0) / bufferFrames) * bufferFrames;

  std::vector<float> input(size_t{bufferFrames} * channels), output(size_t{bufferFrames} * channels);
  for (UInt64 counter = 0;; ++counter, t += bufferFrames) {
    // Wake when the input period [t, t + bufferFrames) has passed.
    UInt64 deadline = zeroHost + static_cast<UInt64>(std::max(0.0, (t + bufferFrames - zeroSample) * ticksPerFrame));
    UInt32 playing = 0;
    {
      std::unique_lock<std::mutex> lock(ioMutex_);
      if (ioChanged_.wait_until(lock, SteadyTimeOf(deadline), [this] { return ioStopping_; })) return;
      playing = static_cast<UInt32>(std::min<size_t>(queued_.size() / channels, bufferFrames));
      std::fill(output.begin(), output.end(), 0.0f);
      std::copy_n(queued_.begin(), size_t{playing} * channels, output.begin());
      queued_.erase(queued_.begin(), queued_.begin() + size_t{playing} * channels);
      ioWriting_ = playing > 0;
    }
    // Follow the device clock as its zero time stamps move on.
    if ((status = GetZeroTimeStamp(clientID, &zeroSample, &zeroHost, &seed)) != kAudioHardwareNoError) return fail(status);

    Float64 outputTime = t + 2.0 * bufferFrames;
    auto cycle = CycleInfo(counter, bufferFrames, t, outputTime, t + bufferFrames, ticksPerFrame);
    std::fill(input.begin(), input.end(), 0.0f);
    if (willRead && (status = DoOperation(clientID, kAudioServerPlugInIOOperationReadInput, device_.inputStream, cycle,
                                          input.data(), bufferFrames)) != kAudioHardwareNoError)
      return fail(status);
    if (willWrite && (status = DoOperation(clientID, kAudioServerPlugInIOOperationWriteMix, device_.outputStream, cycle,
                                           output.data(), bufferFrames)) != kAudioHardwareNoError)
      return fail(status);

    std::lock_guard<std::mutex> lock(ioMutex_);
    Append(&read_, t, input);
    Append(&written_, outputTime, output);
    if (playing > 0) playedEnd_ = outputTime + playing;
    ioWriting_ = false;
    ioChanged_.notify_all();
  }
}

}  // namespace sim
