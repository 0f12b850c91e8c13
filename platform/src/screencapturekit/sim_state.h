// State shared by the ScreenCaptureKit stand-in's parts: injected failures,
// held completions, queued frame statuses and source colours.
#pragma once
#include <Foundation/Foundation.hpp>
#include <sim/screencapturekit.h>

#include <functional>
#include <optional>
#include <string>

namespace qrb::sck {

// A new error of the ScreenCaptureKit domain (one reference).
NS::Error* MakeError(long code, const std::string& description);

// Runs `work` on a layer thread now, or later when the step is held.
void RunOrHold(sim::screencapturekit::Step step, std::function<void()> work);

struct ContentFailure {
  long code;
  std::string description;
};
// Each failure is taken once.
std::optional<ContentFailure> TakeContentFailure();
// nullopt: no failure; true/false: fail with / without an error.
std::optional<bool> TakeAddOutputFailure();
bool TakeStartFailure();
bool TakeUpdateFailure();
// The status of the next frame; -1 for no attachments.
long NextFrameStatus();
// B, G, R, A of a source.
void SourceColor(uint32_t sourceId, uint8_t out[4]);

// Forgets screenshot contents and failures (screenshot.cc).
void ResetScreenshots();

}  // namespace qrb::sck
