// Which input.conf files a player reads: an embedded player none unless its
// client turns "config" on; a given input-conf always. A line whose key
// sequence is too long to store is refused.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <string>

#include "input/input.h"
#include "misc/node.h"
#include "player/client_internal.h"
#include "player/core.h"
#include "player/test/client_support.h"
#include "test/support/temp_dir.h"

namespace {

// The user bindings of a player made with qov_create and the options given.
int user_bindings(const char *home, const std::vector<std::pair<const char *, const char *>> &options)
{
    setenv("QOV_HOME", home, 1);
    qov_handle *h = qov_create();
    for (const auto &[name, value] : options)
        qov_set_option_string(h, name, value);
    qov_initialize(h);
    qov_node list;
    qv_input_get_bindings(h->qvctx->input, nullptr, &list);
    int n = 0;
    for (int i = 0; i < list.u.list->num; i++) {
        qov_node *weak = node_map_get(&list.u.list->values[i], "is_weak");
        n += weak && !weak->u.flag;
    }
    ta_free(list.u.list);
    qov_terminate_destroy(h);
    unsetenv("QOV_HOME");
    return n;
}

TEST(InputConfFiles, EmbeddedPlayerReadsThemOnlyWhenAsked)
{
    qov_test::TempDir home;
    home.write("input.conf", "a quit 9\nb quit 8\n");
    std::string other = home.write("other.conf", "c quit 7\n");
    EXPECT_EQ(user_bindings(home.path.c_str(), {}), 0);
    EXPECT_EQ(user_bindings(home.path.c_str(), {{"config", "yes"}}), 2);
    EXPECT_EQ(user_bindings(home.path.c_str(), {{"input-conf", other.c_str()}}), 1);
}

// The "input-bindings" of the "default" section that are not built in, as
// key sequence -> command.
std::map<std::string, std::string> user_bindings_of(qov_handle *h)
{
    std::map<std::string, std::string> res;
    qov_node list;
    if (qov_get_property(h, "input-bindings", QOV_FORMAT_NODE, &list) < 0)
        return res;
    for (int i = 0; i < list.u.list->num; i++) {
        qov_node *b = &list.u.list->values[i];
        qov_node *weak = node_map_get(b, "is_weak");
        if (weak && !weak->u.flag)
            res[node_map_get(b, "key")->u.string] = node_map_get(b, "cmd")->u.string;
    }
    qov_free_node_contents(&list);
    return res;
}

TEST(InputConfFiles, SequenceOfMoreThanSixteenKeysIsRefused)
{
    const std::string sixteen = "a-b-c-d-e-f-g-h-i-j-k-l-m-n-o-p";
    qov_test::TempDir home;
    std::string conf = home.write("keys.conf", sixteen + " quit 16\n" + sixteen + "-q quit 17\nz quit 1\n");
    qov_client_test::Player p(false);
    ASSERT_EQ(qov_request_log_messages(p.h, "error"), 0);
    qov_set_option_string(p.h, "input-conf", conf.c_str());
    ASSERT_EQ(qov_initialize(p.h), 0);
    std::string refusal = "Unknown key '" + sixteen + "-q' at " + conf + ":2";
    EXPECT_TRUE(qov_client_test::wait_log(p.h, refusal.c_str())) << refusal;
    std::map<std::string, std::string> want = {{sixteen, "quit 16"}, {"z", "quit 1"}};
    EXPECT_EQ(user_bindings_of(p.h), want);
}

}  // namespace
