// Named failure points, for steps of our own code that no simulated system
// call can make fail: the code takes a pending failure where the step runs,
// a test arms it. One table for every library of the process.
#pragma once

#include <stdbool.h>

extern "C" {
// The next `count` takes of `name` fail (0 disarms it).
void qrb_sim_fault_point_arm(const char* name, unsigned count);
// True, using up one armed failure, when `name` is armed.
bool qrb_sim_fault_point_take(const char* name);
}
