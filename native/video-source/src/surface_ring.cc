// The ring of eight BGRA IOSurfaces, each bound to a rectangle texture and a
// framebuffer the engine draws into.
#include <OpenGL/CGLIOSurface.h>

#include "frame_provider/bgra_surface.h"
#include "gl_calls.h"
#include "video_player.h"

namespace qrb::video_source {

namespace {

constexpr uint32_t kMaxSide = 16384;
constexpr uint64_t kMaxPixels = 16777216;

// One slot over a new surface; the failure text, or empty on success.
std::string BuildSlot(Player& p, Slot& slot, uint32_t w, uint32_t h) {
  slot.surface = qrb::frames::CreateBGRASurface(w, h);
  if (!slot.surface) return "Не удалось выделить видеоповерхность.";
  const GlCalls& gl = Gl();
  gl.GenTextures(1, &slot.texture);
  gl.BindTexture(GL_TEXTURE_RECTANGLE, slot.texture);
  gl.TexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl.TexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl.TexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.TexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  CGLError bound = CGLTexImageIOSurface2D(p.renderGL, GL_TEXTURE_RECTANGLE, GL_RGBA8, static_cast<GLsizei>(w),
                                          static_cast<GLsizei>(h), GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                                          slot.surface, 0);
  gl.BindTexture(GL_TEXTURE_RECTANGLE, 0);
  if (bound != kCGLNoError) return "Не удалось связать видеоповерхность с декодером.";
  gl.GenFramebuffers(1, &slot.framebuffer);
  gl.BindFramebuffer(GL_FRAMEBUFFER, slot.framebuffer);
  gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_RECTANGLE, slot.texture, 0);
  GLenum status = gl.CheckFramebufferStatus(GL_FRAMEBUFFER);
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  if (status != GL_FRAMEBUFFER_COMPLETE) return "Видеоповерхность не готова для отрисовки.";
  return "";
}

std::string BuildSlots(Player& p, Slots& slots, uint32_t w, uint32_t h) {
  if (w > kMaxSide || h > kMaxSide || uint64_t{w} * h > kMaxPixels) return "Недопустимый размер видеокадра.";
  for (Slot& slot : slots) {
    std::string failure = BuildSlot(p, slot, w, h);
    if (!failure.empty()) return failure;
  }
  return "";
}

bool MayRebuild(Player& p, bool explicitResize) {
  for (const Slot& slot : p.slots) {
    if (slot.inFlight) return false;
    if (!explicitResize && slot.surface && p.provider->HasReaders(slot.surface)) return false;
  }
  return true;
}

}  // namespace

void AbandonWrite(Player& p, Slot& slot) { p.provider->EndWriteSurface(slot.surface); }

Rebuild RebuildRing(Player& p, uint32_t w, uint32_t h, bool explicitResize) {
  if (!MayRebuild(p, explicitResize)) return Rebuild::kNotNow;
  if (!explicitResize) {
    // Readers must not see the old film's frames.
    ReleaseSlots(p, p.slots);
    p.allocatedWidth = p.allocatedHeight = 0;
    p.provider->Clear();
  }
  Slots fresh;
  std::string failure = BuildSlots(p, fresh, w, h);
  if (!failure.empty()) {
    ReleaseSlots(p, fresh);
    if (explicitResize)
      p.resizeFailed.store(true);
    else
      p.SetError(failure);
    return Rebuild::kFailed;
  }
  if (explicitResize) ReleaseSlots(p, p.slots);
  p.slots = fresh;
  p.cursor = 0;
  p.allocatedWidth = w;
  p.allocatedHeight = h;
  return Rebuild::kDone;
}

void ReleaseSlots(Player& p, Slots& slots) {
  const GlCalls& gl = Gl();
  for (Slot& slot : slots) {
    if (slot.fence) gl.DeleteSync(static_cast<GLsync>(slot.fence));
    if (slot.inFlight && slot.surface) AbandonWrite(p, slot);
    if (slot.framebuffer) gl.DeleteFramebuffers(1, &slot.framebuffer);
    if (slot.texture) gl.DeleteTextures(1, &slot.texture);
    if (slot.metalTexture) slot.metalTexture->release();
    if (slot.surface) CFRelease(slot.surface);
    slot = Slot{};
  }
}

}  // namespace qrb::video_source
