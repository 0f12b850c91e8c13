// The simulated audio server inside this process: its objects, the device IO
// threads and the property notifications. Taps and aggregate devices are also
// written to the shared store so that other and later processes see them.
#pragma once
#include <CoreAudio/AudioHardwareTapping.h>
#include <sim/audio_server.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qrb::coreaudio {

using sim::audio_server::Signal;

// A signal with its decoded WAV frames (stereo interleaved floats).
struct SignalSource {
  Signal signal{};
  std::shared_ptr<const std::vector<float>> frames{};
  // Stereo sample of frame `index` at `rate`.
  void Sample(uint64_t index, double rate, float* left, float* right) const;
};
SignalSource LoadSignal(const Signal& signal);  // throws std::runtime_error

struct ProcessObject {
  AudioObjectID id = 0;
  pid_t pid = 0;
  std::string bundleId{};
  SignalSource source{};
  bool running = true;
};

struct Tap {
  AudioObjectID id = 0;
  std::string uid;
  CA::TapDescription* description = nullptr;  // owned copy
  AudioStreamBasicDescription format{};
  std::map<AudioObjectID, uint64_t> cursor;  // frames heard per process
  unsigned descriptionChanges = 0;
  ~Tap();
  bool Hears(const ProcessObject& process) const;
};

struct IOProcEntry {
  AudioDeviceIOProc proc = nullptr;
  void* client = nullptr;
  bool started = false;
};

struct Device {
  sim::audio_server::DeviceSpec spec;
  AudioObjectID id = 0;
  bool aggregate = false;
  bool isPrivate = false;
  std::vector<std::string> tapUIDs;
  // The device's one stream per direction that has channels (0: none).
  AudioObjectID inputStream = 0, outputStream = 0;
  // Streams listed in output scope before the output stream, with input direction.
  std::vector<AudioObjectID> leadingStreams;
  AudioStreamBasicDescription physicalFormat{};  // in use; guarded by Server::mutex
  unsigned formatRequests = 0;                   // guarded by Server::mutex; a later request supersedes
  std::mutex recordMutex;
  std::vector<uint8_t> recorded;
  std::vector<SignalSource> inputSources;  // one per input channel
  std::vector<uint64_t> inputCursor;

  // IO state. ioMutex is held while a cycle calls the procedures, so that
  // destroying one waits for its call to end.
  std::mutex controlMutex;  // starting and stopping the thread
  std::mutex ioMutex;
  std::vector<IOProcEntry> procs;
  std::thread thread;
  std::atomic<bool> stopping{false};
  std::atomic<bool> running{false};
  std::atomic<int> bufferDelta{0};
  std::atomic<UInt32> shortBytes{0};
  std::atomic<unsigned long long> cycles{0};
  std::atomic<OSStatus> lastIOStatus{0};
  bool Running() const { return running.load(std::memory_order_acquire); }
  // Whether the calling thread is this device's IO thread.
  bool OnIOThread() const;
};

class Server {
 public:
  static Server& Get();

  std::mutex mutex;  // guards the tables below; never held while waiting for a device's ioMutex
  std::map<AudioObjectID, ProcessObject> processes;
  std::map<AudioObjectID, std::shared_ptr<Device>> devices;
  std::map<AudioObjectID, std::shared_ptr<Tap>> taps;
  AudioObjectID defaultInput = 0, defaultOutput = 0;
  AudioStreamBasicDescription defaultTapFormat{};
  std::atomic<double> clockSpeed{1.0};

  // Counts the call and answers the status of a failure asked for it.
  OSStatus Enter(const char* call, UInt32 selector = 0);
  void FailCall(const std::string& call, OSStatus status, unsigned times);
  void ClearFailures();
  unsigned long CallCount(const std::string& call);

  AudioObjectID NewObjectID();
  std::shared_ptr<Device> FindDevice(AudioObjectID id);  // takes mutex

  // Starts or stops a device's IO thread to match its started procedures.
  // Called without mutex and without the device's ioMutex.
  void UpdateIO(const std::shared_ptr<Device>& device);
  void StopIO(const std::shared_ptr<Device>& device);

 private:
  Server();
  std::mutex callMutex_;
  std::map<std::string, std::pair<OSStatus, unsigned>> failures_;
  std::map<std::string, unsigned long> counts_;
  AudioObjectID fallbackID_ = 0x10000000;
};

// Queues a property change of an object for the listeners.
void NotifyPropertyChanged(AudioObjectID object, AudioObjectPropertySelector selector,
                           AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal);
OSStatus AddListener(AudioObjectID object, const AudioObjectPropertyAddress& address,
                     AudioObjectPropertyListenerProc proc, void* client);
OSStatus RemoveListener(AudioObjectID object, const AudioObjectPropertyAddress& address,
                        AudioObjectPropertyListenerProc proc, void* client);

// Writes `frames` interleaved frames of `sourceChannels` floats into buffers of
// `format`; interleaved formats use one buffer, others one per channel. A
// mono format made from stereo gets the mean of both; channels the source
// lacks are silent.
void EncodeFrames(const float* source, UInt32 sourceChannels, UInt32 frames, const AudioStreamBasicDescription& format,
                  std::vector<std::vector<uint8_t>>* buffers);
// Bytes of one sample of a format.
inline UInt32 SampleBytes(const AudioStreamBasicDescription& f) { return f.mBitsPerChannel / 8; }
bool IsInterleaved(const AudioStreamBasicDescription& f);

// Mixes what a tap hears into stereo frames and advances its cursors;
// answers how many running processes it heard.
unsigned RenderTap(Tap& tap, const std::map<AudioObjectID, ProcessObject>& processes, UInt32 frames, float* stereo);

// The output stream (output_stream.cc).
AudioStreamBasicDescription VirtualFormat(const AudioStreamBasicDescription& physical);
std::vector<AudioStreamBasicDescription> AvailableFormats(const sim::audio_server::DeviceSpec& spec);
// Physical formats are compared on what identifies them: rate, id, flags, sizes and channels.
bool SameFormat(const AudioStreamBasicDescription& a, const AudioStreamBasicDescription& b);
// Fills the output stream state of a newly added device.
void InitOutputStream(Server& server, Device& device);
// Whether `stream` is one of the device's streams, and its direction (1 input).
bool DeviceStream(const Device& device, AudioObjectID stream, UInt32* direction);
OSStatus SetPhysicalFormat(const std::shared_ptr<Device>& device, UInt32 size, const void* data);
OSStatus SetHogMode(const Device& device, UInt32 size, const void* data);
OSStatus SetMixing(const Device& device, UInt32 size, const void* data);
pid_t HogOwner(const Device& device);
// The device's hog owner, mixing and physical format as every process sees them.
sim::audio_server::SharedDeviceState SharedStateOf(const Device& device);
bool Mixing(const Device& device);
// Appends what the procedures left in an output buffer to the device's recording.
void RecordOutput(Device& device, const AudioBufferList& output);

std::string CFStringToStd(CFStringRef text);
CFStringRef StdToCFString(const std::string& text);  // caller releases
std::string NewUUIDString();

}  // namespace qrb::coreaudio
