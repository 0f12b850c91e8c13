// Client messages sent by commands: "script-message" reaches every client,
// "script-message-to" only the named one.
#include <gtest/gtest.h>

#include "player/test/client_support.h"

using namespace qov_client_test;

namespace {

// The arguments of the next client message on h, or {"<none>"}.
std::vector<std::string> next_message(qov_handle *h, double timeout = 2)
{
    qov_event *ev = wait_for(h, QOV_EVENT_CLIENT_MESSAGE, timeout);
    if (!ev)
        return {"<none>"};
    qov_event_client_message *m = (qov_event_client_message *)ev->data;
    return std::vector<std::string>(m->args, m->args + m->num_args);
}

TEST(CommandOutputs, ScriptMessagesReachTheirClients)
{
    Player p;
    qov_handle *other = qov_create_client(p.h, "other");
    ASSERT_NE(other, nullptr);

    const char *all[] = {"script-message", "a", "b c", nullptr};
    ASSERT_EQ(qov_command(p.h, all), 0);
    using V = std::vector<std::string>;
    EXPECT_EQ(next_message(p.h), (V{"a", "b c"}));
    EXPECT_EQ(next_message(other), (V{"a", "b c"}));

    const char *to[] = {"script-message-to", "other", "x", nullptr};
    ASSERT_EQ(qov_command(p.h, to), 0);
    EXPECT_EQ(next_message(other), (V{"x"}));
    EXPECT_EQ(next_message(p.h, 0.3), (V{"<none>"}));

    const char *nobody[] = {"script-message-to", "nosuch", "x", nullptr};
    EXPECT_LT(qov_command(p.h, nobody), 0);
    EXPECT_EQ(next_message(other, 0.3), (V{"<none>"}));
    qov_destroy(other);
}

} // namespace
