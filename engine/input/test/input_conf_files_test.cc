// Which input.conf files a player reads: an embedded player none unless its
// client turns "config" on; a given input-conf always.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "input/input.h"
#include "misc/node.h"
#include "player/client_internal.h"
#include "player/core.h"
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

}  // namespace
