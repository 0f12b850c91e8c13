// Checks on what a simulated device recorded: silence, then exactly the
// samples played (starting on a frame boundary), then silence again.
#pragma once

#include <gtest/gtest.h>

#include <vector>

namespace qov_test {

// `T` is the sample type; frames are `channels` samples.
template <typename T>
::testing::AssertionResult silence_around(const std::vector<T> &got, const std::vector<T> &want, size_t channels = 2)
{
    auto first_nonzero = [](const std::vector<T> &v) {
        size_t n = 0;
        while (n < v.size() && v[n] == T(0))
            n++;
        return n;
    };
    size_t g = first_nonzero(got), w = first_nonzero(want);
    if (g == got.size() || g < w || (g - w) % channels)
        return ::testing::AssertionFailure() << "no frame-aligned start (" << g << ", " << w << ")";
    size_t offset = g - w;
    if (got.size() < offset + want.size())
        return ::testing::AssertionFailure() << "only " << got.size() - offset << " of " << want.size() << " samples";
    for (size_t n = 0; n < want.size(); n++) {
        if (got[offset + n] != want[n])
            return ::testing::AssertionFailure() << "sample " << n << ": " << +got[offset + n] << " vs " << +want[n];
    }
    for (size_t n = offset + want.size(); n < got.size(); n++) {
        if (got[n] != T(0))
            return ::testing::AssertionFailure() << "not silent after the end at " << n;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace qov_test
