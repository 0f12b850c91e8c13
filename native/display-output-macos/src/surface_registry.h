// The process-wide tables of the output view plug-in: surface ids to their
// views (weakly: the views belong to the host's view tree) and surface ids to
// provider presentations. Main thread only; no lock.
#pragma once
#include <AppKit/NSView.hpp>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace OutputView {

// The registry key of the output surface and the reserved id of the program surface.
inline constexpr const char* kOutputSurfaceId = "video-surface-output";
inline constexpr const char* kProgramSurfaceId = "marlo:canonical-program";

class NativeSurfaceRegistry {
 public:
  // The live view under `id`; an entry whose view has gone counts as none.
  NS::View* Find(const std::string& id) const;
  void Put(const std::string& id, NS::View* view);
  // Whether there was an entry (live or not).
  bool Erase(const std::string& id);
  // Ids whose views are alive.
  std::vector<std::string> LiveIds() const;

 private:
  std::unordered_map<std::string, NS::WeakView> entries_;
};

class OstrelProviderPresentation;  // provider_presentation.h

class ProviderPresentationRegistry {
 public:
  std::shared_ptr<OstrelProviderPresentation> Find(const std::string& id) const;
  void Put(const std::string& id, std::shared_ptr<OstrelProviderPresentation> presentation);
  std::shared_ptr<OstrelProviderPresentation> Take(const std::string& id);
  std::vector<std::string> Keys() const;

 private:
  std::unordered_map<std::string, std::shared_ptr<OstrelProviderPresentation>> entries_;
};

}  // namespace OutputView
