// A stand-in for the system audio server's side of a driver plug-in, for tests.
// It does with a driver what the server does: reads the bundle description,
// loads the module, makes the driver through the factory registered for the
// audio-server plug-in type, asks it for the driver interface, initialises it
// with a host interface, queries properties, adds clients, starts and stops IO
// and runs IO cycles, either one call at a time or on a real-time IO thread
// that follows the driver's zero time stamps.
#pragma once
#include <CoreAudio/AudioServerPlugIn.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sim {

// What a bundle description (an XML property list) says about a driver.
struct AudioDriverBundle {
  std::string identifier;      // CFBundleIdentifier
  std::string executablePath;  // CFBundleExecutable, beside the description
  std::string factoryUUID;     // the factory registered for kAudioServerPlugInTypeUUID
  std::string factoryName;     // that factory's exported function
};

// Reads a bundle description; throws std::runtime_error naming the file and
// what is wrong with it.
AudioDriverBundle ReadAudioDriverBundle(const std::string& descriptionPath);

// The upper-case text form of a UUID.
std::string AudioUUIDString(CFUUIDRef uuid);

// The device a driver publishes, as the host found it after Initialize.
struct AudioDriverDevice {
  AudioObjectID device = kAudioObjectUnknown;
  AudioObjectID inputStream = kAudioObjectUnknown;
  AudioObjectID outputStream = kAudioObjectUnknown;
  UInt32 channels = 0;  // of the output stream's virtual format
  Float64 sampleRate = 0;
};

// Interleaved samples of consecutive frames starting at a sample time.
struct AudioRecording {
  Float64 firstSampleTime = 0;
  std::vector<float> samples;
};

class AudioServerDriverHost {
 public:
  // Loads the driver; throws std::runtime_error when the description, the
  // module, the factory or the driver interface is missing.
  explicit AudioServerDriverHost(const std::string& descriptionPath);
  // Stops a running IO thread. The module stays loaded and the host's
  // reference stays with the driver, as the audio server never unloads a
  // driver: a later host in the same process finds the driver as it was.
  ~AudioServerDriverHost();
  AudioServerDriverHost(const AudioServerDriverHost&) = delete;
  AudioServerDriverHost& operator=(const AudioServerDriverHost&) = delete;

  const AudioDriverBundle& bundle() const { return bundle_; }
  // The driver interface; the host holds one reference to it.
  AudioServerPlugInDriverRef driver() const { return driver_; }
  const AudioServerPlugInDriverInterface& calls() const { return **driver_; }
  AudioServerPlugInHostRef hostInterface() const { return &host_.calls; }
  // The factory, for calling it again with other types.
  CFPlugInFactoryFunction factory() const { return factory_; }
  // How often the driver reported property changes through the host.
  unsigned propertiesChangedCount() const;

  // Initialize, then finds the plug-in's device and its streams.
  OSStatus Initialize();
  const AudioDriverDevice& device() const { return device_; }

  // Property access with this process as the client. GetProperty asks the
  // size first and then the data.
  OSStatus GetPropertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress& address, UInt32* size,
                               UInt32 qualifierSize = 0, const void* qualifier = nullptr) const;
  OSStatus GetProperty(AudioObjectID object, const AudioObjectPropertyAddress& address, std::vector<uint8_t>* data,
                       UInt32 qualifierSize = 0, const void* qualifier = nullptr) const;
  // A CFString property as UTF-8 (the string handed out is released).
  OSStatus GetString(AudioObjectID object, const AudioObjectPropertyAddress& address, std::string* text) const;
  // A list of object ids.
  OSStatus GetObjectList(AudioObjectID object, const AudioObjectPropertyAddress& address,
                         std::vector<AudioObjectID>* ids) const;
  OSStatus SetProperty(AudioObjectID object, const AudioObjectPropertyAddress& address, const void* data,
                       UInt32 size) const;

  OSStatus AddClient(UInt32 clientID);
  OSStatus RemoveClient(UInt32 clientID);
  OSStatus StartIO(UInt32 clientID);
  OSStatus StopIO(UInt32 clientID);
  OSStatus GetZeroTimeStamp(UInt32 clientID, Float64* sampleTime, UInt64* hostTime, UInt64* seed);

  // One IO operation on interleaved frames, as a cycle for these times does it.
  OSStatus WriteMix(UInt32 clientID, Float64 outputSampleTime, float* samples, UInt32 frames);
  OSStatus ReadInput(UInt32 clientID, Float64 inputSampleTime, float* samples, UInt32 frames);

  // Adds the client, starts IO for it and runs the IO cycle on the thread
  // "qrb-audio-io": every cycle of bufferFrames waits for the device clock to
  // pass the end of the next input period, reads that period's input and
  // writes the next frames queued by Play (silence when none are queued) for
  // the period two buffers ahead, so the mix is always ahead of the input.
  OSStatus StartRealTimeIO(UInt32 clientID, UInt32 bufferFrames = 512);
  // Stops the thread, then IO for its client, and removes the client; answers
  // the first failure of an IO call during the run, or StopIO's status.
  OSStatus StopRealTimeIO();
  // Queues interleaved frames to be played to the output.
  void Play(const std::vector<float>& samples);
  // Waits until everything queued was written; gives the output sample time
  // just after the last frame written.
  bool WaitUntilPlayed(std::chrono::milliseconds timeout, Float64* endSampleTime);
  // Waits until the input was read up to (not including) the sample time.
  bool WaitForInput(Float64 endSampleTime, std::chrono::milliseconds timeout);
  // Everything the IO thread wrote and read since StartRealTimeIO.
  AudioRecording Written() const;
  AudioRecording Read() const;

 private:
  struct HostSide {
    AudioServerPlugInHostInterface calls;
    AudioServerDriverHost* owner;
  };
  static OSStatus PropertiesChanged(AudioServerPlugInHostRef host, AudioObjectID object, UInt32 count,
                                    const AudioObjectPropertyAddress* addresses);

  void RunIOCycles(UInt32 clientID, UInt32 bufferFrames);
  OSStatus DoOperation(UInt32 clientID, UInt32 operation, AudioObjectID stream, const AudioServerPlugInIOCycleInfo& cycle,
                       float* samples, UInt32 frames);

  AudioDriverBundle bundle_;
  CFPlugInFactoryFunction factory_ = nullptr;
  AudioServerPlugInDriverRef driver_ = nullptr;
  HostSide host_;
  AudioDriverDevice device_;
  mutable std::mutex hostMutex_;
  unsigned propertiesChanged_ = 0;

  // Real-time IO state, guarded by ioMutex_.
  mutable std::mutex ioMutex_;
  std::condition_variable ioChanged_;
  std::thread ioThread_;
  bool ioStopping_ = false;
  bool ioWriting_ = false;  // a cycle holds frames taken from the queue
  UInt32 ioClient_ = 0;
  OSStatus ioStatus_ = kAudioHardwareNoError;
  std::deque<float> queued_;
  Float64 playedEnd_ = 0;
  AudioRecording written_;
  AudioRecording read_;
};

}  // namespace sim
