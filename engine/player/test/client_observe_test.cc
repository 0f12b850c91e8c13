// Property observation and log messages: one event per change the client
// has not seen, none for an unchanged value, name forms that match, and the
// log subscription with its buffer sizes; ticks of the idle core.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "player/test/client_support.h"

using namespace qov_client_test;

namespace {

// Property-change events of the handle until nothing comes for the timeout.
std::vector<qov_event_property> changes(qov_handle *h, double timeout, std::vector<uint64_t> *ids = nullptr)
{
    std::vector<qov_event_property> res;
    for (qov_event *ev; (ev = qov_wait_event(h, timeout))->event_id != QOV_EVENT_NONE;) {
        if (ev->event_id != QOV_EVENT_PROPERTY_CHANGE)
            continue;
        qov_event_property prop = *(qov_event_property *)ev->data;
        // Only the value's kind and int64 values are kept past the next wait.
        if (prop.format == QOV_FORMAT_INT64)
            prop.data = (void *)(intptr_t) * (int64_t *)prop.data;
        prop.name = nullptr;
        res.push_back(prop);
        if (ids)
            ids->push_back(ev->reply_userdata);
    }
    return res;
}

TEST(ClientObserve, InitialValueThenOneEventForTwoChanges)
{
    Player p;
    ASSERT_EQ(qov_observe_property(p.h, 1, "osd-duration", QOV_FORMAT_INT64), 0);
    auto first = changes(p.h, 0.3);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ((intptr_t)first[0].data, 1000);
    ASSERT_EQ(qov_set_property_string(p.h, "osd-duration", "200"), 0);
    ASSERT_EQ(qov_set_property_string(p.h, "osd-duration", "300"), 0);
    auto second = changes(p.h, 0.3);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ((intptr_t)second[0].data, 300);
    // The same value again: no event.
    ASSERT_EQ(qov_set_property_string(p.h, "osd-duration", "300"), 0);
    EXPECT_EQ(changes(p.h, 0.3).size(), 0u);
}

TEST(ClientObserve, UnreadablePropertyIsReportedOnceWithoutValue)
{
    Player p;
    ASSERT_EQ(qov_observe_property(p.h, 1, "no-such-property", QOV_FORMAT_DOUBLE), 0);
    auto got = changes(p.h, 0.3);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].format, QOV_FORMAT_NONE);
    EXPECT_EQ(got[0].data, nullptr);
    const char *notify[] = {"notify-property", "no-such-property", nullptr};
    ASSERT_EQ(qov_command(p.h, notify), 0);
    EXPECT_EQ(changes(p.h, 0.3).size(), 0u);
}

TEST(ClientObserve, NameFormsAndSubPathsMatch)
{
    Player p;
    // Format none: every detected change is an event.
    ASSERT_EQ(qov_observe_property(p.h, 1, "options/osd-duration", QOV_FORMAT_NONE), 0);
    ASSERT_EQ(qov_observe_property(p.h, 2, "osd-duration", QOV_FORMAT_NONE), 0);
    ASSERT_EQ(qov_observe_property(p.h, 3, "osd-level", QOV_FORMAT_NONE), 0);
    changes(p.h, 0.3);
    std::vector<uint64_t> ids;
    ASSERT_EQ(qov_set_property_string(p.h, "osd-duration", "50"), 0);
    changes(p.h, 0.3, &ids);
    EXPECT_EQ(ids, (std::vector<uint64_t>{1, 2}));
    // A change reported for a sub-path reaches the observers of the whole.
    ids.clear();
    const char *notify[] = {"notify-property", "osd-duration/sub", nullptr};
    ASSERT_EQ(qov_command(p.h, notify), 0);
    changes(p.h, 0.3, &ids);
    EXPECT_EQ(ids, (std::vector<uint64_t>{1, 2}));
}

TEST(ClientObserve, UnobserveAndRefusedFormats)
{
    Player p;
    EXPECT_EQ(qov_observe_property(p.h, 1, "pause", QOV_FORMAT_OSD_STRING), QOV_ERROR_PROPERTY_FORMAT);
    EXPECT_EQ(qov_observe_property(p.h, 1, "pause", QOV_FORMAT_NODE_MAP), QOV_ERROR_PROPERTY_FORMAT);
    ASSERT_EQ(qov_observe_property(p.h, 4, "pause", QOV_FORMAT_FLAG), 0);
    ASSERT_EQ(qov_observe_property(p.h, 4, "osd-level", QOV_FORMAT_STRING), 0);
    EXPECT_EQ(qov_unobserve_property(p.h, 4), 2);
    EXPECT_EQ(qov_unobserve_property(p.h, 4), 0);
    ASSERT_EQ(qov_set_property_string(p.h, "pause", "yes"), 0);
    EXPECT_EQ(changes(p.h, 0.3).size(), 0u);
}

TEST(ClientObserve, ObservedBeforeInitialisation)
{
    Player p(false);
    ASSERT_EQ(qov_observe_property(p.h, 1, "osd-duration", QOV_FORMAT_INT64), 0);
    EXPECT_EQ(changes(p.h, 0.2).size(), 0u);
    ASSERT_EQ(qov_initialize(p.h), 0);
    EXPECT_EQ(changes(p.h, 0.3).size(), 1u);
}

// Log messages of the handle: the overflow notice and the texts after it.
struct LogRead {
    int overflows = 0;
    int printed = 0;
};

LogRead read_log(qov_handle *h)
{
    LogRead r;
    for (qov_event *ev; (ev = qov_wait_event(h, 0.3))->event_id != QOV_EVENT_NONE;) {
        if (ev->event_id != QOV_EVENT_LOG_MESSAGE)
            continue;
        qov_event_log_message *msg = (qov_event_log_message *)ev->data;
        if (strcmp(msg->prefix, "overflow") == 0)
            r.overflows++;
        else if (strncmp(msg->text, "line ", 5) == 0)
            r.printed++;
    }
    return r;
}

TEST(ClientObserve, LogBufferSizesByLevel)
{
    Player p;
    struct Case {
        const char *level;
        int overflows, printed;
    } cases[] = {{"info", 1, 1000}, {"v", 0, 1200}};
    for (const Case &c : cases) {
        ASSERT_EQ(qov_request_log_messages(p.h, c.level), 0);
        for (int n = 0; n < 1200; n++) {
            std::string text = "line " + std::to_string(n);
            const char *cmd[] = {"print-text", text.c_str(), nullptr};
            ASSERT_EQ(qov_command(p.h, cmd), 0);
        }
        LogRead r = read_log(p.h);
        EXPECT_EQ(r.overflows, c.overflows) << c.level;
        EXPECT_EQ(r.printed, c.printed) << c.level;
        ASSERT_EQ(qov_request_log_messages(p.h, "no"), 0);
    }
}

TEST(ClientObserve, LogLevelTexts)
{
    Player p;
    struct Case {
        const char *text;
        int result;
    } cases[] = {{"silent:no", QOV_ERROR_INVALID_PARAMETER}, {"loud", QOV_ERROR_INVALID_PARAMETER},
                 {"terminal-default", 0}, {"silent:info", 0}, {"stats", 0}, {"no", 0}};
    for (const Case &c : cases)
        EXPECT_EQ(qov_request_log_messages(p.h, c.text), c.result) << c.text;
    // Unsubscribed: nothing arrives.
    const char *cmd[] = {"print-text", "line x", nullptr};
    ASSERT_EQ(qov_command(p.h, cmd), 0);
    EXPECT_EQ(read_log(p.h).printed, 0);
    // Silent keeps the messages back.
    ASSERT_EQ(qov_request_log_messages(p.h, "silent:info"), 0);
    ASSERT_EQ(qov_command(p.h, cmd), 0);
    EXPECT_EQ(read_log(p.h).printed, 0);
    ASSERT_EQ(qov_request_log_messages(p.h, "info"), 0);
    EXPECT_EQ(read_log(p.h).printed, 1);
}

int count_ticks(qov_handle *h, double timeout)
{
    int ticks = 0;
    for (qov_event *ev; (ev = qov_wait_event(h, timeout))->event_id != QOV_EVENT_NONE;)
        ticks += ev->event_id == QOV_EVENT_TICK;
    return ticks;
}

TEST(ClientObserve, TicksOnlyFromIterationsAndSpacedApart)
{
    Player p;
    ASSERT_EQ(qov_set_property_string(p.h, "pause", "yes"), 0);
    ASSERT_EQ(qov_request_event(p.h, QOV_EVENT_TICK, 1), 0);
    count_ticks(p.h, 0.2);
    // Nothing asks the idle core to run: it sleeps, and raises no tick.
    EXPECT_EQ(count_ticks(p.h, 0.4), 0);
    // Forty core iterations within about 0.2 s give at most one tick per
    // 0.05 s.
    qov_handle *other = qov_create_client(p.h, "other");
    auto start = std::chrono::steady_clock::now();
    for (int n = 0; n < 40; n++) {
        qov_observe_property(other, 1, "pause", QOV_FORMAT_NONE);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    double span = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int ticks = count_ticks(p.h, 0.1);
    EXPECT_GE(ticks, 1);
    EXPECT_LE(ticks, (int)(span / 0.05) + 1);
    qov_destroy(other);
}

}  // namespace
