// Checking one answer of a property case: the text it should give, or
// (want null) the client error code it should fail with.
#pragma once

#include <gtest/gtest.h>

#include "qov/client.h"

namespace qov_client_test {

// Takes over text (freed with qov_free).
inline void expect_answer(int err, char *text, const char *want, int error)
{
    if (want) {
        EXPECT_EQ(err, 0) << qov_error_string(err);
        EXPECT_STREQ(text ? text : "(none)", want);
    } else {
        EXPECT_EQ(err, error);
    }
    qov_free(text);
}

} // namespace qov_client_test
