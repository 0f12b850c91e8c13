// Fences held unsignalled for one thread's waits: the fences of that thread
// complete in another order than they were made, other threads see them as
// the driver does, and a release lets a waiting thread go on.
#include <pthread/pthread.h>

#include <thread>

#include "cgl_test_support.h"

namespace {

using CglFenceHold = cgl_test::Context;

bool Signalled(GLenum result) { return result == GL_ALREADY_SIGNALED || result == GL_CONDITION_SATISFIED; }

// Runs `fn` on a thread named `name` with a context sharing `share`'s objects.
template <typename F>
void OnThread(CGLContextObj share, const char* name, F fn) {
  CGLContextObj ctx = nullptr;
  ASSERT_EQ(CGLCreateContext(CGLGetPixelFormat(share), share, &ctx), kCGLNoError);
  std::thread thread([&] {
    pthread_setname_np(name);
    CGLSetCurrentContext(ctx);
    fn();
    CGLSetCurrentContext(nullptr);
  });
  thread.join();
  CGLDestroyContext(ctx);
}

TEST_F(CglFenceHold, AHeldFenceLooksUnsignalledOnlyToTheHeldThreadUntilReleased) {
  auto clear = cgl_test::Gl::Get<PFNGLCLEARPROC>("glClear");
  auto get_sync = cgl_test::Gl::Get<PFNGLGETSYNCIVPROC>("glGetSynciv");
  clear(GL_COLOR_BUFFER_BIT);
  GLsync older = gl_.FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  clear(GL_COLOR_BUFFER_BIT);
  GLsync newer = gl_.FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  gl_.Flush();
  qrb_sim_cgl_hold_fences("qrb-fence-waiter", 1);
  OnThread(ctx_, "qrb-fence-waiter", [&] {
    EXPECT_EQ(gl_.ClientWaitSync(older, 0, 0), GLenum(GL_TIMEOUT_EXPIRED)) << "the first fence waited for is held";
    EXPECT_TRUE(Signalled(gl_.ClientWaitSync(newer, 0, 5'000'000'000ull))) << "one fence only was to be held";
    EXPECT_EQ(gl_.ClientWaitSync(older, 0, 0), GLenum(GL_TIMEOUT_EXPIRED)) << "held until released";
    GLint status = 0;
    get_sync(older, GL_SYNC_STATUS, 1, nullptr, &status);
    EXPECT_EQ(status, GL_UNSIGNALED);
  });
  EXPECT_EQ(qrb_sim_cgl_held_fence_count(), 1u);
  EXPECT_EQ(qrb_sim_cgl_held_wait_count(), 3u);
  OnThread(ctx_, "qrb-fence-other", [&] {
    EXPECT_TRUE(Signalled(gl_.ClientWaitSync(older, 0, 5'000'000'000ull))) << "other threads see the driver's state";
  });
  // A wait with a timeout ends when the hold is released from elsewhere.
  GLenum waited = 0;
  std::thread releaser([] {
    while (qrb_sim_cgl_held_wait_count() < 4) std::this_thread::yield();
    qrb_sim_cgl_release_fences();
  });
  OnThread(ctx_, "qrb-fence-waiter", [&] { waited = gl_.ClientWaitSync(older, 0, 3600'000'000'000ull); });
  releaser.join();
  EXPECT_TRUE(Signalled(waited));
  EXPECT_EQ(qrb_sim_cgl_held_fence_count(), 0u);
  gl_.DeleteSync(older);
  gl_.DeleteSync(newer);
}

}  // namespace
