// Running one piece of work in a child process within bounds, so that no
// input can make the program hang or grow without limit.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace qrb::pdfrender {

struct WorkBounds {
  int cpuSeconds;           // processor time of the child
  size_t addressSpace;      // bytes of address space of the child
  int wallSeconds;          // time the parent waits in all
};

// Runs work in a child process under the bounds and returns the bytes it
// produced; nothing when it failed, crashed or went past a bound. The child
// writes nothing to standard output or standard error.
std::optional<std::vector<unsigned char>> runBounded(const WorkBounds& bounds,
                                                     const std::function<bool(std::vector<unsigned char>*)>& work);

}  // namespace qrb::pdfrender
