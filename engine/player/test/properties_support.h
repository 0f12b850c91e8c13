// Checking one answer of a property case: the text it should give, or
// (want null) the client error code it should fail with.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "player/test/client_support.h"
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

#include "misc/dispatch.h"
#include "options/m_property.h"
#include "player/client_internal.h"
#include "player/command.h"
#include "player/core.h"

namespace qov_client_test {

// A player on the null outputs, paused, that plays one file.
struct PausedPlayer : Player {
    PausedPlayer() : Player(false)
    {
        qov_set_option_string(h, "vo", "null");
        qov_set_option_string(h, "ao", "null");
        qov_set_option_string(h, "pause", "yes");
    }
    bool play(const std::string &file)
    {
        if (qov_initialize(h) != 0)
            return false;
        const char *args[] = {"loadfile", file.c_str(), nullptr};
        return qov_command(h, args) == 0 && wait_for(h, QOV_EVENT_PLAYBACK_RESTART, 20);
    }
    std::string get(const char *name, int *err = nullptr)
    {
        char *s = nullptr;
        int r = qov_get_property(h, name, QOV_FORMAT_STRING, &s);
        if (err)
            *err = r;
        std::string res = s ? s : "";
        qov_free(s);
        return res;
    }
};

// A property action the client interface has no request for, through the
// dispatch under the core lock as the commands do; a client code.
inline int property_action(qov_handle *h, const char *name, int action, void *arg)
{
    QVContext *q = h->qvctx;
    qv_dispatch_lock(q->dispatch);
    int r = qv_property_do(name, action, arg, q);
    qv_dispatch_unlock(q->dispatch);
    return qv_client_property_error(r);
}

inline int property_switch(qov_handle *h, const char *name, double inc)
{
    m_property_switch_arg sw = {.inc = inc, .wraparound = false};
    return property_action(h, name, PROP_ACTION_SWITCH, &sw);
}

} // namespace qov_client_test
