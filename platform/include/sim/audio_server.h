// Test controls of the simulated audio server: devices (input and output,
// 1 to 64 input channels, formats, buffer sizes), process objects for real or
// made-up process ids that play test signals, the format of process taps, the
// device clocks, faults in deliveries, and failures of chosen calls. Taps and
// aggregate devices are made through the client interface
// (<CoreAudio/AudioHardware.h>); here they can be inspected.
#pragma once
#include <AudioToolbox/AudioToolbox.h>
#include <CoreAudio/AudioHardware.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace sim::audio_server {

#define QRB_SIM_EXPORT __attribute__((visibility("default")))

// What a process plays, or what an input channel hears. Tones are sines of
// the amplitude; a WAV file (PCM 16/24/32-bit or float, 1 or 2 channels) is
// played at the device's rate, once or looped, then silence.
struct Signal {
  enum class Kind { kSilence, kTone, kWav };
  Kind kind = Kind::kSilence;
  double frequency = 440;
  double amplitude = 0.5;
  std::string wavPath{};
  bool loop = false;
};

struct ProcessSpec {
  pid_t pid = 0;           // a real process of this machine, or any number
  std::string bundleId{};  // empty: the bundle around the executable, if any
  Signal signal{};
  bool running = true;     // playing output; a stopped process is silent
};

struct DeviceSpec {
  std::string uid{};
  std::string name{};
  std::string manufacturer = "QRB";
  UInt32 transportType = kAudioDeviceTransportTypeVirtual;
  UInt32 inputChannels = 0;
  UInt32 outputChannels = 0;
  Float64 sampleRate = 48000;
  UInt32 bufferFrames = 512;
  // Format of the input stream; a zero format id means 32-bit float,
  // non-interleaved, one buffer per channel.
  AudioStreamBasicDescription inputFormat{};
  // One per input channel; missing ones are tones of 220 Hz x (channel + 1).
  std::vector<Signal> inputSignals{};
  bool defaultInput = false;
  bool defaultOutput = false;

  // Output side. The output stream's available physical formats (empty: one
  // 32-bit float interleaved format of outputChannels at sampleRate) and the
  // one in use at first (zero format id: the first available). The virtual
  // format is 32-bit float interleaved for a PCM physical format, else the
  // physical format itself; IO procedures fill buffers of the virtual format.
  std::vector<AudioStreamBasicDescription> outputFormats{};
  AudioStreamBasicDescription physicalFormat{};
  // A physical format set by a client takes effect, and is announced to the
  // stream's 'pft ' listeners, this many milliseconds later; -1: never.
  int physicalFormatDelayMs = 0;
  // Streams listed in output scope before the output stream whose direction
  // is input (as some devices report them).
  UInt32 leadingInputStreams = 0;
  bool alive = true;
  UInt32 latencyFrames = 0, safetyOffsetFrames = 0;
  UInt32 preferredStereo[2] = {1, 2};
  // The preferred channel layout as channel labels; empty: no such property.
  std::vector<UInt32> preferredLayout{};
  enum class Mixing { kSettable, kFixed, kAbsent } mixing = Mixing::kSettable;
  // Whether RecordedOutput keeps what the device played (the built-in
  // devices every process starts with keep nothing).
  bool recordOutput = true;
};

struct DeviceInfo {
  AudioObjectID id = 0;
  std::string uid{}, name{};
  UInt32 transportType = 0, inputChannels = 0, outputChannels = 0, bufferFrames = 0;
  Float64 sampleRate = 0;
  bool aggregate = false, isPrivate = false, running = false;
  pid_t owner = 0;                  // the process that made an aggregate
  std::vector<std::string> tapUIDs{};  // of an aggregate
  unsigned ioProcs = 0;              // in this process
  unsigned long long cycles = 0;     // IO cycles run in this process
  OSStatus lastIOStatus = 0;         // what the last IO procedure called returned
};

struct TapInfo {
  AudioObjectID id = 0;
  pid_t owner = 0;
  std::string uid{}, name{}, uuid{};
  bool isPrivate = false, exclusive = false;
  int muteBehavior = 0;
  std::vector<AudioObjectID> processes{};
  std::vector<std::string> bundleIDs{};
  AudioStreamBasicDescription format{};
  unsigned descriptionChanges = 0;  // successful sets of its description
};

// An interleaved-or-not linear PCM format in the simulator's shorthand.
QRB_SIM_EXPORT AudioStreamBasicDescription PCMFormat(Float64 sampleRate, UInt32 channels, UInt32 bits, bool isFloat,
                                                     bool interleaved);

QRB_SIM_EXPORT AudioObjectID AddDevice(const DeviceSpec& spec);  // 0: uid taken or bad spec
QRB_SIM_EXPORT bool RemoveDevice(AudioObjectID device);          // stops its IO first
QRB_SIM_EXPORT std::vector<DeviceInfo> Devices();                // devices and aggregates this process sees

// Throws std::runtime_error when a WAV signal cannot be read.
QRB_SIM_EXPORT AudioObjectID AddProcess(const ProcessSpec& spec);
QRB_SIM_EXPORT bool RemoveProcess(AudioObjectID process);
QRB_SIM_EXPORT bool SetProcessSignal(AudioObjectID process, const Signal& signal);
QRB_SIM_EXPORT bool SetProcessRunning(AudioObjectID process, bool running);
// Whether a tap with a muting behaviour currently silences the process's own
// output (mute behaviour 1, or 2 while the tap's aggregate runs).
QRB_SIM_EXPORT bool IsProcessMuted(AudioObjectID process);

QRB_SIM_EXPORT std::vector<TapInfo> Taps();  // taps this process sees, own and left behind
// The format of taps made from now on (default 48 kHz stereo float, interleaved).
QRB_SIM_EXPORT void SetDefaultTapFormat(const AudioStreamBasicDescription& format);
// Changes a live tap's format and tells its format listeners.
QRB_SIM_EXPORT bool SetTapFormat(AudioObjectID tap, const AudioStreamBasicDescription& format);

// Device clocks run `factor` times faster than real time (default 1).
QRB_SIM_EXPORT void SetClockSpeed(double factor);
// Deliveries of a device from now on carry `bufferCountDelta` more (or fewer)
// buffers, and, when shortBytes > 0, a last buffer of only that many bytes;
// an output buffer of that many bytes too.
QRB_SIM_EXPORT bool SetDeliveryFault(AudioObjectID device, int bufferCountDelta, UInt32 shortBytes);

// The next `times` calls named `call` fail with `status`. A call is named by
// its function ("AudioDeviceStart"), a property call also by its selector
// ("AudioObjectSetPropertyData/tdsc"); also "AudioUnitSetProperty" and
// "AVAudioEngine.startAndReturnError".
QRB_SIM_EXPORT void FailCall(const std::string& call, OSStatus status, unsigned times = 1);
QRB_SIM_EXPORT void ClearFailures();
// How often a call (named as above) was made, failed or not.
QRB_SIM_EXPORT unsigned long CallCount(const std::string& call);

// What the IO procedures of an output device left in its output buffers,
// cycle after cycle (virtual format bytes, at most 64 MiB), and clearing it.
QRB_SIM_EXPORT std::vector<uint8_t> RecordedOutput(AudioObjectID device);
QRB_SIM_EXPORT void ClearRecordedOutput(AudioObjectID device);
// The latency output units report, in seconds (default 0).
QRB_SIM_EXPORT void SetOutputUnitLatency(double seconds);
// The render callbacks of the output units that exist, and the IO
// procedures registered on a device in this process, for calling them
// directly (benchmarks; the device must not be running them itself).
QRB_SIM_EXPORT std::vector<AURenderCallbackStruct> OutputUnitRenderCallbacks();
struct IOProcedure {
  AudioDeviceIOProc proc = nullptr;
  void* client = nullptr;
};
QRB_SIM_EXPORT std::vector<IOProcedure> IOProcedures(AudioObjectID device);
// Makes a device the default output and tells the 'dOut' listeners.
QRB_SIM_EXPORT bool SetDefaultOutputDevice(AudioObjectID device);
// The stream state every process sees for a device UID: the hog owner (-1:
// none), whether mixing is on and the physical format in use (zero when the
// device is not in this process and no process changed it).
struct SharedDeviceState {
  pid_t hogOwner = -1;
  bool mixing = true;
  AudioStreamBasicDescription physicalFormat{};
};
QRB_SIM_EXPORT SharedDeviceState SharedState(const std::string& uid);
// Tells a device's 'diff' listeners that the device changed.
QRB_SIM_EXPORT bool PostDeviceChanged(AudioObjectID device);

// The four-character text of a code ("tdsc").
QRB_SIM_EXPORT std::string FourCC(UInt32 code);

}  // namespace sim::audio_server
