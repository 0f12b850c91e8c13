// Placement of a source in the program picture and the transition vocabulary
// shared with the output surfaces. Pure values: the Node-API side reads the
// host's options into ProgramTransformOptions and calls ReadProgramTransform.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace ProgramCompositor {

// Sixteen floats in the order the shader's SceneTransform is filled from.
struct Transform {
  float cosRotation = 1.0f;
  float sinRotation = 0.0f;
  float outputAspect = 16.0f / 9.0f;
  float scaleX = 1.0f;
  float scaleY = 1.0f;
  float offsetX = 0.0f;
  float offsetY = 0.0f;
  float fitX = 1.0f;
  float fitY = 1.0f;
  float cropTop = 0.0f;
  float cropRight = 0.0f;
  float cropBottom = 0.0f;
  float cropLeft = 0.0f;
  float backgroundRed = 0.0f;
  float backgroundGreen = 0.0f;
  float backgroundBlue = 0.0f;
};
static_assert(sizeof(Transform) == 16 * sizeof(float));

// Float-by-float equality; NaN never equals anything, so it counts as a change.
bool SameTransform(const Transform& a, const Transform& b);

// The transform keys as the host gave them: a numeric key is set only when the
// host passed a JavaScript number (NaN included); strings likewise.
struct ProgramTransformOptions {
  std::optional<double> rotate, scale, stretchX, stretchY, offsetX, offsetY;
  std::optional<double> cropTop, cropRight, cropBottom, cropLeft;
  std::optional<std::string> fit, background;
};

Transform ReadProgramTransform(const ProgramTransformOptions& options, uint32_t outputWidth, uint32_t outputHeight,
                               uint32_t sourceWidth, uint32_t sourceHeight);

// "#RRGGBB" into 0..1 channels; false (and nothing written) for anything else.
bool ParseProgramBackground(const std::string& text, float* red, float* green, float* blue);

// Transition numbers 0..9 ("cut" .. "zoom"); any other id is a cut.
enum ProgramTransition : int32_t {
  kTransitionCut = 0,
  kTransitionDissolve = 1,
  kTransitionFadeBlack = 2,
  kTransitionWipeLeft = 3,
  kTransitionWipeRight = 4,
  kTransitionWipeUp = 5,
  kTransitionWipeDown = 6,
  kTransitionIris = 7,
  kTransitionBlinds = 8,
  kTransitionZoom = 9,
};
int32_t ProgramTransitionType(const std::string& id);

// Progress of the running transition at `nowNs` (steady-clock nanoseconds):
// 1 when there is none, 0 while armed and not begun.
float ProgramTransitionProgress(int32_t type, int32_t durationMs, bool hasOutgoing, int64_t startTimeNs,
                                int64_t nowNs);

}  // namespace ProgramCompositor
