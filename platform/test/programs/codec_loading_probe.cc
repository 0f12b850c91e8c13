// Says whether FFmpeg is loaded in this process before and after a still
// picture (the file given as the argument) is decoded: "before N", then
// "after N WxH" (N is 1 when libavcodec is mapped).
//
// With "--at-exit" first, the picture is decoded instead by a block on a
// global queue that waits until the process has begun to exit, and says
// "at exit WxH" (0x0 when the decoding was refused).
#include <AppKit/NSImage.hpp>
#include <dispatch/dispatch.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>

namespace {

bool LibavcodecMapped() {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    if (line.find("libavcodec") != std::string::npos) return true;
  }
  return false;
}

std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string{std::istreambuf_iterator<char>(in), {}};
}

std::mutex lock;
std::condition_variable changed;
bool exit_began = false, block_done = false;

// Registered before the block exists, so that it runs after every exit
// handler the layer registers once the program runs.
void LetTheBlockRunAndWait() {
  std::unique_lock hold(lock);
  exit_began = true;
  changed.notify_all();
  changed.wait_for(hold, std::chrono::seconds(20), [] { return block_done; });
}

int DecodeAtExit(const char* path) {
  static std::string bytes = ReadFile(path);
  std::atexit(LetTheBlockRunAndWait);
  dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [] {
    {
      std::unique_lock hold(lock);
      changed.wait(hold, [] { return exit_began; });
    }
    NS::Image* image = NS::Image::createWithData(bytes.data(), bytes.size());
    std::printf("at exit %ux%u\n", image ? image->pixelsWide() : 0, image ? image->pixelsHigh() : 0);
    std::fflush(stdout);
    if (image) image->release();
    std::lock_guard hold(lock);
    block_done = true;
    changed.notify_all();
  });
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--at-exit") == 0) return DecodeAtExit(argv[2]);
  if (argc != 2) return 2;
  std::printf("before %d\n", LibavcodecMapped() ? 1 : 0);
  const std::string bytes = ReadFile(argv[1]);
  NS::Image* image = NS::Image::createWithData(bytes.data(), bytes.size());
  std::printf("after %d %ux%u\n", LibavcodecMapped() ? 1 : 0, image ? image->pixelsWide() : 0,
              image ? image->pixelsHigh() : 0);
  if (image) image->release();
  return 0;
}
