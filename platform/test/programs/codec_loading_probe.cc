// Says whether FFmpeg is loaded in this process before and after a still
// picture (the file given as the argument) is decoded: "before N", then
// "after N WxH" (N is 1 when libavcodec is mapped).
#include <AppKit/NSImage.hpp>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

bool LibavcodecMapped() {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    if (line.find("libavcodec") != std::string::npos) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::printf("before %d\n", LibavcodecMapped() ? 1 : 0);
  std::ifstream in(argv[1], std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  NS::Image* image = NS::Image::createWithData(bytes.data(), bytes.size());
  std::printf("after %d %ux%u\n", LibavcodecMapped() ? 1 : 0, image ? image->pixelsWide() : 0,
              image ? image->pixelsHigh() : 0);
  if (image) image->release();
  return 0;
}
