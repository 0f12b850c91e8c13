// The system audio capture: one private global stereo tap that leaves out the
// studio's own audio processes and the processes the host names, over a
// private aggregate device, into a stereo ring. The exclusions can be
// recomputed while it runs; a changed set is applied to the live tap.
#pragma once
#include <capture_error.h>
#include <stereo_capture_source.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qrb::screen_audio {

struct ExcludedProcess {
  int32_t pid = 0;
  std::string startedAt;
  std::string bundleId;
};

struct StartReply {
  double sampleRate = 0;
  size_t excludedProcesses = 0;
};

using ReadResult = audio::CaptureReadResult;

// What the tap leaves out, and its canonical text ("i73,i118,bcom.x,").
struct ExclusionSet {
  std::vector<AudioObjectID> objects;
  std::vector<std::string> bundleIDs;
  std::string key;
  bool ownFound = false;
};

// The studio's audio processes and the live requested ones; nothing when the
// audio server's process list cannot be read.
std::optional<ExclusionSet> ComputeExclusions(const std::vector<ExcludedProcess>& requested,
                                              const std::vector<int32_t>& browserRoots);
// The browser roots to honour: child processes of the studio process.
std::vector<int32_t> AcceptBrowserRoots(const std::vector<int32_t>& candidates);

// Asks for the screen recording permission; true when it is granted.
bool RequestScreenAccess();

class ScreenAudio {
 public:
  ScreenAudio() = default;
  ~ScreenAudio();
  ScreenAudio(const ScreenAudio&) = delete;
  ScreenAudio& operator=(const ScreenAudio&) = delete;

  // Each throws audio::CaptureError.
  void CheckCanStart() const;
  StartReply Start(const std::string& id, const std::vector<ExcludedProcess>& requested,
                   const std::vector<int32_t>& browserRoots, bool suppress);
  void CheckCapture(const std::string& id) const;
  ReadResult Read(const std::string& id, uint32_t maxFrames, float* out);
  // nullopt keeps the current requests or roots.
  void Update(const std::string& id, const std::optional<std::vector<ExcludedProcess>>& requested,
              const std::optional<std::vector<int32_t>>& browserRoots);
  void Stop(const std::string& id);
  void Cleanup();

 private:
  struct Source : audio::StereoCaptureSource {
    std::string id;
    std::string exclusionKey;
    std::vector<ExcludedProcess> requested;
    std::vector<int32_t> browserRoots;
  };
  // Frees a source unless an IO procedure, aggregate or tap may still use it.
  static void Release(std::unique_ptr<Source> source);

  std::unique_ptr<Source> capture_;
};

}  // namespace qrb::screen_audio
