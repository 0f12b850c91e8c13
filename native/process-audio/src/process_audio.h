// The per-process capture: up to 16 sources, each tapping a set of processes
// of one application into its stereo ring. A process belongs to one source
// at most; the studio's own processes are refused by the feedback guard.
#pragma once
#include <capture_error.h>
#include <process_inventory.h>
#include <stereo_capture_source.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qrb::process_audio {

// An element of a processes argument; valid when it is an object with a
// numeric pid and a string startedAt.
struct ProcessRef {
  bool valid = false;
  int32_t pid = 0;
  std::string startedAt;
};

struct StartRequest {
  std::string sourceId;
  std::vector<ProcessRef> processes;
  int32_t allowedRootPid = 0;
  bool prearm = false;
  bool audible = false;
};

using ReadResult = audio::CaptureReadResult;

class ProcessAudio {
 public:
  static constexpr size_t kMaxSources = 16;
  static constexpr size_t kMaxSourceIdBytes = 240;
  static constexpr size_t kMaxProcesses = 64;

  ProcessAudio() = default;
  ~ProcessAudio();
  ProcessAudio(const ProcessAudio&) = delete;
  ProcessAudio& operator=(const ProcessAudio&) = delete;

  // Each throws audio::CaptureError.
  double Start(const StartRequest& request);  // the tap's sample rate
  ReadResult Read(const std::string& sourceId, uint32_t maxFrames, float* out);
  void Update(const std::string& sourceId, const std::vector<ProcessRef>& processes);
  void SetSuppressed(const std::string& sourceId, bool suppressed);
  void Stop(const std::string& sourceId);
  // Tears every source down; those whose audio objects remain are abandoned.
  void Cleanup();

 private:
  struct Source : audio::StereoCaptureSource {
    bool prearm = false;
    int32_t allowedRootPid = 0;
    std::vector<int32_t> pids;
    std::map<int32_t, std::string> startedAtByPid;
  };
  struct Claim {
    std::map<int32_t, std::string> stamps;
    std::vector<AudioObjectID> objects;
  };

  bool ClaimedElsewhere(int32_t pid, const Source* except) const;
  Claim ClaimForStart(const StartRequest& request);
  Claim ClaimForUpdate(const Source& source, const std::vector<ProcessRef>& processes);
  Source* Find(const std::string& sourceId, const char* missingMessage);
  void StartTap(const std::string& sourceId, Source& source, const StartRequest& request,
                const std::vector<AudioObjectID>& objects);

  std::map<std::string, std::unique_ptr<Source>> sources_;
};

}  // namespace qrb::process_audio
