// The application-tap plug-ins' core: per-application process taps
// published as aggregate devices, the stream PCM mix, and what both builds
// share (object names and UIDs, the audio-server lookups). The one source
// builds two plug-ins; `Build` says which one a core serves.
#pragma once
#include <CoreAudio/AudioHardware.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "stream_pcm_mix.h"

namespace qrb::app_tap {

enum class Build { kPresentation, kStream };

// The audio server's bad-object status; also "no process object".
constexpr OSStatus kBadObjectStatus = 560947818;
inline constexpr const char* kPresentationBundleId = "com.microsoft.Powerpoint";

// The reverse-DNS prefix that begins every aggregate UID.
std::string VendorPrefix();
// "<prefix>.studio.pptx-audio.<pid>"
std::string ApplicationAggregateUID(int32_t pid);

// "<prefix>.studio.stream-pcm.<name>", and in the stream build a further
// "." and a fresh UUID.
std::string StreamMixAggregateUID(Build build, const std::string& name);

// The audio server's process object of `pid`, or 0.
AudioObjectID ProcessObjectForPID(int32_t pid);
// Destroys the first device whose UID is `uid`; nothing for an empty UID.
void DestroyAggregateWithUID(const std::string& uid);

struct Session {
  int32_t pid = 0;
  AudioObjectID processObject = 0;
  AudioObjectID tap = 0;
  AudioObjectID aggregate = 0;
  std::string aggregateUID;
  bool audible = false;
};

struct TapResult {
  bool ok = false;
  Session session;
  OSStatus status = 0;
  std::string reason;
};

struct ProcessRecord {
  int32_t pid = 0;
  AudioObjectID processObject = 0;
  std::string name;
  std::string bundleId;
  std::string executableName;
  int32_t parentPid = 0;
};

// The audio server's processes with what the system knows of them.
std::vector<ProcessRecord> ListAudioProcesses();

// The tap records and the stream mix of one build, behind one lock.
class AppTapCore {
 public:
  explicit AppTapCore(Build build) : build_(build), mix_(build) {}
  AppTapCore(const AppTapCore&) = delete;
  AppTapCore& operator=(const AppTapCore&) = delete;

  Build build() const { return build_; }

  TapResult SetAudible(int32_t pid, bool audible, bool allowBundleFallback);
  bool Release(int32_t pid);
  void ReleaseAll();
  // Destroys every tap and device of this plug-in family the audio server
  // lists; records and the mix forget the ids it destroyed.
  unsigned CleanupOrphanedAggregates();

  StreamMixStart StartStreamPcmMix(const std::vector<int32_t>& pids, bool mute, const std::string& name);
  // Lock-free: the reader's side of the mix's ring.
  StreamMixRead ReadStreamPcm(uint32_t maxFrames, float* out) { return mix_.Read(maxFrames, out); }
  void StopStreamPcmMix();

  // For tests: a copy of the record of `pid`, if any.
  bool SessionOf(int32_t pid, Session* out) const;

 private:
  OSStatus CreateTapAndAggregate(Session& s, bool audible, bool allowBundleFallback);
  static void TearDown(Session& s);

  const Build build_;
  mutable std::mutex sessionsMutex_;
  std::map<int32_t, Session> sessions_;
  StreamPcmMix mix_;
};

}  // namespace qrb::app_tap
