// Which surface-bound textures drawing wrote: each context knows the
// textures attached to its framebuffers, and a clear, draw or blit marks
// those of the framebuffer bound for drawing, so that a sync point copies
// back only what was drawn since the last one.
#include <algorithm>

#include "objects.h"

namespace qrb::cgl {

namespace {

GLuint BoundFramebuffer(GLenum target) {
  GLint fbo = 0;
  Gl().GetIntegerv(target == GL_READ_FRAMEBUFFER ? GL_READ_FRAMEBUFFER_BINDING : GL_DRAW_FRAMEBUFFER_BINDING, &fbo);
  return static_cast<GLuint>(fbo);
}

}  // namespace

void RecordAttachment(CGLContextObj ctx, GLenum target, GLenum point, GLuint texture) {
  const GLuint fbo = BoundFramebuffer(target);
  if (fbo == 0) return;
  std::lock_guard<std::mutex> hold(ctx->draw_mutex);
  auto& points = ctx->attachments[fbo];
  points.erase(std::remove_if(points.begin(), points.end(), [&](const auto& a) { return a.first == point; }),
               points.end());
  if (texture) points.emplace_back(point, texture);
}

void NoteDrawn(CGLContextObj ctx) {
  const GLuint fbo = BoundFramebuffer(GL_DRAW_FRAMEBUFFER);
  if (fbo == 0) return;
  std::lock_guard<std::mutex> hold(ctx->draw_mutex);
  auto found = ctx->attachments.find(fbo);
  if (found == ctx->attachments.end()) return;
  for (const auto& [point, texture] : found->second)
    if (std::find(ctx->drawn.begin(), ctx->drawn.end(), texture) == ctx->drawn.end()) ctx->drawn.push_back(texture);
}

void ForgetFramebuffers(CGLContextObj ctx, GLsizei n, const GLuint* framebuffers) {
  if (n <= 0 || !framebuffers) return;
  std::lock_guard<std::mutex> hold(ctx->draw_mutex);
  for (GLsizei i = 0; i < n; ++i) ctx->attachments.erase(framebuffers[i]);
}

std::vector<GLuint> TakeDrawn(CGLContextObj ctx) {
  std::lock_guard<std::mutex> hold(ctx->draw_mutex);
  return std::exchange(ctx->drawn, {});
}

}  // namespace qrb::cgl
