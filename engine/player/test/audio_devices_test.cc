// The audio device list through the client interface: observers hear of
// devices that the system adds and removes while the player idles.
#include <gtest/gtest.h>
#include <sim/audio_server.h>
#include <unistd.h>

#include <string>

#include "osdep/timer.h"
#include "player/test/client_support.h"

namespace as = sim::audio_server;
using namespace qov_client_test;

namespace {

// The newest observed "audio-device-list" until one contains (or, with
// present false, lacks) the text, waiting up to 5 s; the last list seen.
std::string wait_for_list(qov_handle *h, const std::string &text, bool present)
{
    std::string last;
    int64_t deadline = qv_time_ns() + 5 * 1000000000LL;
    while (qv_time_ns() < deadline) {
        qov_event *ev = qov_wait_event(h, 0.1);
        if (ev->event_id != QOV_EVENT_PROPERTY_CHANGE)
            continue;
        auto *prop = (qov_event_property *)ev->data;
        if (prop->format != QOV_FORMAT_STRING)
            continue;
        last = *(char **)prop->data;
        if ((last.find(text) != std::string::npos) == present)
            return last;
    }
    return last;
}

TEST(AudioDevices, ObserversHearOfAddedAndRemovedDevices)
{
    Player p(false);
    ASSERT_EQ(qov_set_option_string(p.h, "idle", "yes"), 0);
    ASSERT_EQ(qov_initialize(p.h), 0);
    std::string uid = "hotplug-" + std::to_string(getpid());
    ASSERT_EQ(qov_observe_property(p.h, 1, "audio-device-list", QOV_FORMAT_STRING), 0);
    std::string before = wait_for_list(p.h, "auto", true);
    ASSERT_NE(before.find("auto"), std::string::npos) << before;
    EXPECT_EQ(before.find(uid), std::string::npos) << before;

    AudioObjectID device = as::AddDevice({.uid = uid, .name = "Hot Plug", .outputChannels = 2});
    ASSERT_NE(device, 0u);
    std::string added = wait_for_list(p.h, uid, true);
    EXPECT_NE(added.find(uid), std::string::npos) << added;

    ASSERT_TRUE(as::RemoveDevice(device));
    std::string removed = wait_for_list(p.h, uid, false);
    EXPECT_EQ(removed.find(uid), std::string::npos) << removed;
}

} // namespace
