// Prints the main bundle's path and resource path, one per line.
#include <Foundation/NSBundle.hpp>

#include <cstdio>

int main() {
  NS::AutoreleasePool* pool = NS::AutoreleasePool::alloc()->init();
  NS::Bundle* bundle = NS::Bundle::mainBundle();
  if (!bundle) return 1;
  std::printf("%s\n%s\n", bundle->bundlePath()->utf8String(), bundle->resourcePath()->utf8String());
  pool->drain();
  return 0;
}
