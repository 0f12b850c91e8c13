// Hooks across clients: handlers run one at a time in priority order (equal
// priorities in the order added), a handler whose client is gone is skipped,
// and the input sections of a handle go with it.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "input/input.h"
#include "misc/node.h"
#include "player/client_internal.h"
#include "player/command.h"
#include "player/core.h"
#include "player/test/client_support.h"

namespace {

using namespace qov_client_test;

void start_hook(QVContext *ctx, const char *name)
{
    qv_core_lock(ctx);
    qv_hook_start(ctx, (char *)name);
    qv_core_unlock(ctx);
}

bool hook_done(QVContext *ctx, const char *name)
{
    qv_core_lock(ctx);
    bool r = qv_hook_test_completion(ctx, (char *)name);
    qv_core_unlock(ctx);
    return r;
}

// The hook event the handle gets next, as "<reply number>", or "" after a
// second without one.
std::string take_hook(qov_handle *h, uint64_t *id)
{
    qov_event *ev = wait_for(h, QOV_EVENT_HOOK, 1);
    if (!ev)
        return "";
    *id = ((qov_event_hook *)ev->data)->id;
    return std::to_string(ev->reply_userdata);
}

TEST(ClientHooks, HandlersRunOneAtATimeByPriority)
{
    Player p;
    QVContext *ctx = p.h->qvctx;
    qov_handle *a = qov_create_client(p.h, "a");
    qov_handle *b = qov_create_client(p.h, "b");
    ASSERT_EQ(qov_hook_add(a, 1, "on_test", 10), 0);
    ASSERT_EQ(qov_hook_add(b, 2, "on_test", -5), 0);
    ASSERT_EQ(qov_hook_add(a, 3, "on_test", 10), 0);
    ASSERT_EQ(qov_hook_add(b, 4, "on_other", -100), 0);
    start_hook(ctx, "on_test");
    struct Step {
        qov_handle *h;
        const char *reply;
    } order[] = {{b, "2"}, {a, "1"}, {a, "3"}};
    for (const Step &s : order) {
        uint64_t id = 0;
        EXPECT_FALSE(hook_done(ctx, "on_test"));
        ASSERT_EQ(take_hook(s.h, &id), s.reply);
        // Nothing else runs while this handler holds the hook.
        uint64_t other = 0;
        EXPECT_EQ(take_hook(s.h == a ? b : a, &other), "");
        EXPECT_EQ(qov_hook_continue(s.h, id), 0);
        // A second continue of the same run is refused.
        EXPECT_EQ(qov_hook_continue(s.h, id), QOV_ERROR_INVALID_PARAMETER);
    }
    EXPECT_TRUE(hook_done(ctx, "on_test"));
    qov_destroy(a);
    qov_destroy(b);
}

TEST(ClientHooks, ClientGoneMidHookPassesItOn)
{
    Player p;
    QVContext *ctx = p.h->qvctx;
    ASSERT_EQ(qov_request_log_messages(p.h, "warn"), 0);
    qov_handle *gone = qov_create_client(p.h, "gone");
    qov_handle *next = qov_create_client(p.h, "next");
    ASSERT_EQ(qov_hook_add(gone, 1, "on_test", 0), 0);
    ASSERT_EQ(qov_hook_add(next, 2, "on_test", 1), 0);
    start_hook(ctx, "on_test");
    uint64_t id = 0;
    ASSERT_EQ(take_hook(gone, &id), "1");
    qov_destroy(gone);
    EXPECT_FALSE(hook_done(ctx, "on_test"));
    EXPECT_TRUE(wait_log(p.h, "client removed during hook handling"));
    ASSERT_EQ(take_hook(next, &id), "2");
    EXPECT_EQ(qov_hook_continue(next, id), 0);
    EXPECT_TRUE(hook_done(ctx, "on_test"));
    // The gone client's handler is not run again.
    start_hook(ctx, "on_test");
    ASSERT_EQ(take_hook(next, &id), "2");
    EXPECT_EQ(qov_hook_continue(next, id), 0);
    EXPECT_TRUE(hook_done(ctx, "on_test"));
    qov_destroy(next);
}

TEST(ClientHooks, InputSectionsGoWithTheirHandle)
{
    Player p;
    QVContext *ctx = p.h->qvctx;
    qov_handle *owner = qov_create_client(p.h, "owner");
    qv_input_define_section(ctx->input, (char *)"sect", (char *)"test", (char *)"x quit 3\n", false,
                            (char *)"owner");
    qv_input_enable_section(ctx->input, (char *)"sect", 0);
    auto bound = [&] {
        qov_node list;
        qv_input_get_bindings(ctx->input, nullptr, &list);
        int n = 0;
        for (int i = 0; i < list.u.list->num; i++)
            n += strcmp(node_map_get(&list.u.list->values[i], "section")->u.string, "sect") == 0;
        ta_free(list.u.list);
        return n;
    };
    EXPECT_EQ(bound(), 1);
    qov_destroy(owner);
    EXPECT_EQ(bound(), 0);
}

}  // namespace
