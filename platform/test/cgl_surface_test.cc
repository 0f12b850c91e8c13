// CGL over EGL: textures bound to IOSurface planes hold the surface's bytes,
// stay coherent with the surface at the sync points, and a frame drawn into
// one crosses to another process with the surface's Mach port.
#include <IOSurface/IOSurfaceMachPort.h>
#include <mach/mach.h>
#include <servers/bootstrap.h>
#include <unistd.h>

#include "cgl_test_support.h"
#include "peer_process.h"

namespace {

using cgl_test::Context;

struct PlaneFormat {
  GLenum internal_format, format, type;
};

struct SurfaceKind {
  const char* name;
  OSType pixel_format;
  const char* pix_fmt;  // ffmpeg's name of the same layout
  std::vector<PlaneFormat> planes;
};

const SurfaceKind k420v{"420v", 0x34323076, "nv12", {{GL_R8, GL_RED, GL_UNSIGNED_BYTE}, {GL_RG8, GL_RG, GL_UNSIGNED_BYTE}}};
const SurfaceKind kBGRA{"BGRA", 0x42475241, "bgra", {{GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV}}};

uint64_t Fnv(const uint8_t* data, size_t size) {
  uint64_t hash = 1469598103934665603ull;
  for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 1099511628211ull;
  return hash;
}

// A surface of `kind` holding one ffmpeg frame, and each plane's tight bytes.
struct FramedSurface {
  IOSurfaceRef surface = nullptr;
  std::vector<std::vector<uint8_t>> planes;
  ~FramedSurface() {
    if (surface) CFRelease(surface);
  }
};

void Fill(FramedSurface& f, const SurfaceKind& kind, int width, int height) {
  std::string frame = cgl_test::Frame(width, height, kind.pix_fmt);
  ASSERT_FALSE(frame.empty()) << "ffmpeg made no frame";
  f.surface = cgl_test::MakeSurface(width, height, kind.pixel_format);
  ASSERT_TRUE(f.surface);
  size_t offset = 0;
  for (size_t p = 0; p < kind.planes.size(); ++p) {
    size_t bytes = IOSurfaceGetWidthOfPlane(f.surface, p) * IOSurfaceGetBytesPerElementOfPlane(f.surface, p) *
                   IOSurfaceGetHeightOfPlane(f.surface, p);
    ASSERT_LE(offset + bytes, frame.size());
    auto* start = reinterpret_cast<const uint8_t*>(frame.data()) + offset;
    f.planes.emplace_back(start, start + bytes);
    cgl_test::WritePlane(f.surface, p, start);
    offset += bytes;
  }
  ASSERT_EQ(offset, frame.size());
}

struct BindCase {
  qrb_cgl_bind_mode mode;
  const SurfaceKind* kind;
  int width, height;
};

class BindModes : public Context, public ::testing::WithParamInterface<BindCase> {};

TEST_P(BindModes, TexturesHoldTheSurfacesBytes) {
  const BindCase& c = GetParam();
  if (c.mode == QRB_CGL_BIND_IMPORT && !qrb_sim_cgl_driver_imports_surfaces())
    GTEST_SKIP() << "this OpenGL driver takes no foreign memory as texture storage";
  qrb_sim_cgl_reset_counts();
  qrb_sim_cgl_set_bind_mode(c.mode);
  FramedSurface f;
  Fill(f, *c.kind, c.width, c.height);
  for (size_t p = 0; p < c.kind->planes.size(); ++p) {
    const PlaneFormat& pf = c.kind->planes[p];
    GLuint texture = RectangleTexture();
    GLsizei w = static_cast<GLsizei>(IOSurfaceGetWidthOfPlane(f.surface, p));
    GLsizei h = static_cast<GLsizei>(IOSurfaceGetHeightOfPlane(f.surface, p));
    ASSERT_EQ(CGLTexImageIOSurface2D(ctx_, GL_TEXTURE_RECTANGLE, pf.internal_format, w, h, pf.format, pf.type,
                                     f.surface, static_cast<GLuint>(p)),
              kCGLNoError);
    EXPECT_EQ(Read(texture, pf.format, pf.type, f.planes[p].size()), f.planes[p]) << c.kind->name << " plane " << p;
    gl_.DeleteTextures(1, &texture);
  }
  uint64_t planes = c.kind->planes.size();
  if (c.mode == QRB_CGL_BIND_COPY) {
    EXPECT_EQ(qrb_sim_cgl_copy_count(), planes);
  }
  if (c.mode == QRB_CGL_BIND_IMPORT) {
    EXPECT_EQ(qrb_sim_cgl_import_count(), planes);
  }
  EXPECT_EQ(qrb_sim_cgl_copy_count() + qrb_sim_cgl_import_count(), planes);
}

std::string CaseName(const ::testing::TestParamInfo<BindCase>& info) {
  static const char* const kModes[] = {"Auto", "Copy", "Import"};
  return std::string(kModes[info.param.mode]) + info.param.kind->name + std::to_string(info.param.width);
}

// Odd-sized surfaces have padded rows; 64-wide 'BGRA' rows are tight, the
// layout an import can take.
INSTANTIATE_TEST_SUITE_P(
    Cgl, BindModes,
    ::testing::Values(BindCase{QRB_CGL_BIND_COPY, &k420v, 62, 34}, BindCase{QRB_CGL_BIND_COPY, &kBGRA, 61, 33},
                      BindCase{QRB_CGL_BIND_AUTO, &k420v, 64, 32}, BindCase{QRB_CGL_BIND_AUTO, &kBGRA, 64, 32},
                      BindCase{QRB_CGL_BIND_IMPORT, &k420v, 64, 32}, BindCase{QRB_CGL_BIND_IMPORT, &kBGRA, 64, 32}),
    CaseName);

using CglCoherence = Context;

TEST_F(CglCoherence, SurfaceRewrittenAfterTheBindReachesTheTextureAtTheNextSyncPoint) {
  FramedSurface f;
  Fill(f, kBGRA, 61, 33);
  GLuint texture = RectangleTexture();
  ASSERT_EQ(CGLTexImageIOSurface2D(ctx_, GL_TEXTURE_RECTANGLE, GL_RGBA8, 61, 33, GL_BGRA,
                                   GL_UNSIGNED_INT_8_8_8_8_REV, f.surface, 0),
            kCGLNoError);
  std::vector<uint8_t> inverted = f.planes[0];
  for (uint8_t& v : inverted) v = static_cast<uint8_t>(~v);
  IOSurfaceLock(f.surface, 0, nullptr);
  cgl_test::WritePlane(f.surface, 0, inverted.data());
  IOSurfaceUnlock(f.surface, 0, nullptr);
  gl_.Flush();
  EXPECT_EQ(Read(texture, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, inverted.size()), inverted);
  // Unchanged since: the next sync point copies nothing.
  uint64_t copies = qrb_sim_cgl_copy_count();
  gl_.Flush();
  EXPECT_EQ(qrb_sim_cgl_copy_count(), copies);
  gl_.DeleteTextures(1, &texture);
}

// Surfaces bound to framebuffers, as a ring of render targets is: a sync
// point copies back only the textures drawn into since the last one.
TEST_F(CglCoherence, ASyncPointWritesBackOnlyTheTexturesDrawnSinceTheLast) {
  constexpr int kW = 32, kH = 16, kCount = 3;
  auto clear = cgl_test::Gl::Get<PFNGLCLEARPROC>("glClear");
  auto clear_color = cgl_test::Gl::Get<PFNGLCLEARCOLORPROC>("glClearColor");
  qrb_sim_cgl_set_bind_mode(QRB_CGL_BIND_COPY);
  const std::vector<uint8_t> grey(kW * kH * 4, 0x40);
  std::vector<uint8_t> blue(kW * kH * 4, 0);
  for (size_t i = 0; i < blue.size(); i += 4) blue[i] = blue[i + 3] = 0xFF;  // BGRA
  IOSurfaceRef surfaces[kCount];
  GLuint textures[kCount], fbos[kCount];
  gl_.GenFramebuffers(kCount, fbos);
  for (int i = 0; i < kCount; ++i) {
    surfaces[i] = cgl_test::MakeSurface(kW, kH, kBGRA.pixel_format);
    ASSERT_TRUE(surfaces[i]);
    cgl_test::WritePlane(surfaces[i], 0, grey.data());
    textures[i] = RectangleTexture();
    ASSERT_EQ(CGLTexImageIOSurface2D(ctx_, GL_TEXTURE_RECTANGLE, GL_RGBA8, kW, kH, GL_BGRA,
                                     GL_UNSIGNED_INT_8_8_8_8_REV, surfaces[i], 0),
              kCGLNoError);
    gl_.BindFramebuffer(GL_FRAMEBUFFER, fbos[i]);
    gl_.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_RECTANGLE, textures[i], 0);
    ASSERT_EQ(gl_.CheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
  }
  auto copies_at_flush = [&] {
    const uint64_t before = qrb_sim_cgl_copy_count();
    gl_.Flush();
    return qrb_sim_cgl_copy_count() - before;
  };
  EXPECT_EQ(copies_at_flush(), 0u) << "nothing drawn yet";
  gl_.BindFramebuffer(GL_FRAMEBUFFER, fbos[1]);
  clear_color(0, 0, 1, 1);
  clear(GL_COLOR_BUFFER_BIT);
  EXPECT_EQ(copies_at_flush(), 1u) << "the one drawn into";
  EXPECT_EQ(cgl_test::ReadPlane(surfaces[1], 0), blue);
  EXPECT_EQ(cgl_test::ReadPlane(surfaces[0], 0), grey);
  EXPECT_EQ(copies_at_flush(), 0u) << "nothing drawn since";
  // A blit writes its draw framebuffer only.
  gl_.BindFramebuffer(GL_READ_FRAMEBUFFER, fbos[1]);
  gl_.BindFramebuffer(GL_DRAW_FRAMEBUFFER, fbos[2]);
  gl_.BlitFramebuffer(0, 0, kW, kH, 0, 0, kW, kH, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  EXPECT_EQ(copies_at_flush(), 1u);
  EXPECT_EQ(cgl_test::ReadPlane(surfaces[2], 0), blue);
  EXPECT_EQ(cgl_test::ReadPlane(surfaces[0], 0), grey);
  // A framebuffer whose texture was detached, or that was deleted, writes
  // back nothing; the texture drawn through another framebuffer still does.
  gl_.BindFramebuffer(GL_FRAMEBUFFER, fbos[0]);
  gl_.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_RECTANGLE, 0, 0);
  gl_.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_RECTANGLE, textures[2], 0);
  gl_.DeleteFramebuffers(1, &fbos[1]);
  gl_.BindFramebuffer(GL_FRAMEBUFFER, fbos[0]);
  clear_color(0, 0, 0, 0);
  clear(GL_COLOR_BUFFER_BIT);
  EXPECT_EQ(copies_at_flush(), 1u);
  EXPECT_EQ(cgl_test::ReadPlane(surfaces[2], 0), std::vector<uint8_t>(kW * kH * 4, 0));
  EXPECT_EQ(cgl_test::ReadPlane(surfaces[0], 0), grey);
  EXPECT_EQ(cgl_test::ReadPlane(surfaces[1], 0), blue);
  gl_.BindFramebuffer(GL_FRAMEBUFFER, 0);
  GLuint left[] = {fbos[0], fbos[2]};
  gl_.DeleteFramebuffers(2, left);
  gl_.DeleteTextures(kCount, textures);
  for (IOSurfaceRef surface : surfaces) CFRelease(surface);
}

TEST_F(CglCoherence, DrawingCallsAreCounted) {
  auto clear = reinterpret_cast<PFNGLCLEARPROC>(qrb_cgl_get_proc_address("glClear"));
  qrb_sim_cgl_reset_counts();
  EXPECT_EQ(qrb_sim_cgl_draw_count(), 0u);
  clear(GL_COLOR_BUFFER_BIT);
  clear(GL_COLOR_BUFFER_BIT);
  EXPECT_EQ(qrb_sim_cgl_draw_count(), 2u);
  gl_.Flush();  // a sync point, not a drawing call
  EXPECT_EQ(qrb_sim_cgl_draw_count(), 2u);
  qrb_sim_cgl_reset_counts();
  EXPECT_EQ(qrb_sim_cgl_draw_count(), 0u);
  gl_.GetError();
}

TEST_F(CglCoherence, DeletingTheTextureReleasesTheSurface) {
  FramedSurface f;
  Fill(f, kBGRA, 16, 16);
  CFIndex before = CFGetRetainCount(f.surface);
  GLuint texture = RectangleTexture();
  ASSERT_EQ(CGLTexImageIOSurface2D(ctx_, GL_TEXTURE_RECTANGLE, GL_RGBA8, 16, 16, GL_BGRA,
                                   GL_UNSIGNED_INT_8_8_8_8_REV, f.surface, 0),
            kCGLNoError);
  EXPECT_EQ(CFGetRetainCount(f.surface), before + 1);
  gl_.DeleteTextures(1, &texture);
  EXPECT_EQ(CFGetRetainCount(f.surface), before);
}

// A frame blitted into the surface-bound texture and fenced: the surface
// holds it, here and in a second process that looks it up by Mach port.
TEST_F(CglCoherence, FencedFrameReachesAnotherProcessThroughTheSurfacesMachPort) {
  constexpr int kW = 96, kH = 54;
  std::string frame = cgl_test::Frame(kW, kH, "bgra");
  ASSERT_EQ(frame.size(), size_t(kW * kH * 4));
  GLuint source = 0, target = RectangleTexture();
  IOSurfaceRef surface = cgl_test::MakeSurface(kW, kH, kBGRA.pixel_format);
  ASSERT_TRUE(surface);
  ASSERT_EQ(CGLTexImageIOSurface2D(ctx_, GL_TEXTURE_RECTANGLE, GL_RGBA8, kW, kH, GL_BGRA,
                                   GL_UNSIGNED_INT_8_8_8_8_REV, surface, 0),
            kCGLNoError);
  gl_.GenTextures(1, &source);
  gl_.BindTexture(GL_TEXTURE_2D, source);
  gl_.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl_.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kW, kH, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, frame.data());
  GLuint fbos[2];
  gl_.GenFramebuffers(2, fbos);
  gl_.BindFramebuffer(GL_READ_FRAMEBUFFER, fbos[0]);
  gl_.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, source, 0);
  gl_.BindFramebuffer(GL_DRAW_FRAMEBUFFER, fbos[1]);
  gl_.FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_RECTANGLE, target, 0);
  ASSERT_EQ(gl_.CheckFramebufferStatus(GL_DRAW_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
  gl_.BlitFramebuffer(0, 0, kW, kH, 0, 0, kW, kH, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  GLsync fence = gl_.FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  ASSERT_NE(gl_.ClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, 5'000'000'000ull), GLenum(GL_TIMEOUT_EXPIRED));
  gl_.DeleteSync(fence);
  auto* tight = reinterpret_cast<const uint8_t*>(frame.data());
  EXPECT_EQ(cgl_test::ReadPlane(surface, 0), std::vector<uint8_t>(tight, tight + frame.size()));

  std::string name = "com.qrb.test.cgl." + std::to_string(getpid());
  qrb::test::Peer peer("cgl_peer", {"receive", name});
  ASSERT_EQ(peer.ReadLine(), "ready");
  mach_port_t service = MACH_PORT_NULL;
  ASSERT_EQ(bootstrap_look_up(bootstrap_port, name.c_str(), &service), BOOTSTRAP_SUCCESS);
  struct {
    mach_msg_header_t header;
    mach_msg_body_t body;
    mach_msg_port_descriptor_t surface;
  } msg{};
  msg.header.msgh_bits = MACH_MSGH_BITS_COMPLEX | MACH_MSGH_BITS(MACH_MSG_TYPE_COPY_SEND, 0);
  msg.header.msgh_size = sizeof(msg);
  msg.header.msgh_remote_port = service;
  msg.body.msgh_descriptor_count = 1;
  msg.surface.name = IOSurfaceCreateMachPort(surface);
  msg.surface.disposition = MACH_MSG_TYPE_MOVE_SEND;
  msg.surface.type = MACH_MSG_PORT_DESCRIPTOR;
  ASSERT_EQ(mach_msg(&msg.header, MACH_SEND_MSG | MACH_SEND_TIMEOUT, sizeof(msg), 0, MACH_PORT_NULL, 5000,
                     MACH_PORT_NULL),
            MACH_MSG_SUCCESS);
  int status = -1;
  std::string out = peer.Finish(&status);
  EXPECT_EQ(status, 0) << out;
  char expected[96];
  std::snprintf(expected, sizeof expected, "surface %u %dx%d %016llx\n", IOSurfaceGetID(surface), kW, kH,
                static_cast<unsigned long long>(Fnv(tight, frame.size())));
  EXPECT_EQ(out, expected);
  mach_port_deallocate(mach_task_self(), service);
  gl_.DeleteFramebuffers(2, fbos);
  gl_.DeleteTextures(1, &source);
  gl_.DeleteTextures(1, &target);
  CFRelease(surface);
}

}  // namespace
