// Runs the calling thread, and the programs it starts, on one of its CPUs
// while this lives: a program's threads then take turns on one processor,
// the heaviest load a test can set up without depending on the machine's.
#pragma once

#include <sched.h>

namespace qov_test {

struct OneCpu {
    cpu_set_t before;
    bool pinned = false;
    OneCpu()
    {
        if (sched_getaffinity(0, sizeof before, &before) != 0)
            return;
        for (int n = 0; n < CPU_SETSIZE && !pinned; n++) {
            if (!CPU_ISSET(n, &before))
                continue;
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(n, &one);
            pinned = sched_setaffinity(0, sizeof one, &one) == 0;
        }
    }
    ~OneCpu()
    {
        if (pinned)
            sched_setaffinity(0, sizeof before, &before);
    }
    OneCpu(const OneCpu &) = delete;
    OneCpu &operator=(const OneCpu &) = delete;
};

}  // namespace qov_test
