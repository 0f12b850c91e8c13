// Client requests: error texts, property reads in each format with the
// conversions between them, what works before initialisation, and the
// replies of asynchronous requests.
#include <gtest/gtest.h>

#include <stdio.h>

#include <map>
#include <string>

#include "player/test/client_support.h"
#include "test/support/temp_dir.h"

using namespace qov_client_test;

namespace {

TEST(ClientRequests, ErrorTexts)
{
    const char *texts[] = {
        "success", "event queue full", "memory allocation failed", "core not initialized", "invalid parameter",
        "option not found", "unsupported format for accessing option", "error setting option", "property not found",
        "unsupported format for accessing property", "property unavailable", "error accessing property",
        "error running command", "loading failed", "audio output initialization failed",
        "video output initialization failed", "no audio or video data played", "unrecognized file format",
        "not supported", "operation not implemented", "something happened",
    };
    for (int code = 0; code >= -20; code--)
        EXPECT_STREQ(qov_error_string(code), texts[-code]) << code;
    EXPECT_STREQ(qov_error_string(5), "success");
    EXPECT_STREQ(qov_error_string(-21), "unknown error");
}

TEST(ClientRequests, ConfigFiles)
{
    qov_test::TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    std::string path = dir.path + "/a.conf";
    FILE *f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("osd-duration=321\nno-such-option=1\n", f);
    fclose(f);
    Player p(false);
    EXPECT_EQ(qov_load_config_file(p.h, path.c_str()), 0);
    EXPECT_EQ(qov_load_config_file(p.h, (dir.path + "/missing.conf").c_str()), QOV_ERROR_INVALID_PARAMETER);
    ASSERT_EQ(qov_initialize(p.h), 0);
    int64_t ms = 0;
    EXPECT_EQ(qov_get_property(p.h, "osd-duration", QOV_FORMAT_INT64, &ms), 0);
    EXPECT_EQ(ms, 321);
}

TEST(ClientRequests, FormatConversionOfOptionProperties)
{
    Player p;
    double d = 2.75;
    ASSERT_EQ(qov_set_property(p.h, "image-display-duration", QOV_FORMAT_DOUBLE, &d), 0);
    int flag = 7;
    EXPECT_EQ(qov_get_property(p.h, "image-display-duration", QOV_FORMAT_FLAG, &flag), QOV_ERROR_PROPERTY_FORMAT);
    EXPECT_EQ(flag, 7);
    int64_t i = 0;
    EXPECT_EQ(qov_get_property(p.h, "image-display-duration", QOV_FORMAT_INT64, &i), 0);
    EXPECT_EQ(i, 2);
    // Truncated toward zero.
    ASSERT_EQ(qov_set_property_string(p.h, "hr-seek-demuxer-offset", "-2.75"), 0);
    EXPECT_EQ(qov_get_property(p.h, "hr-seek-demuxer-offset", QOV_FORMAT_INT64, &i), 0);
    EXPECT_EQ(i, -2);
    d = 0;
    EXPECT_EQ(qov_get_property(p.h, "osd-duration", QOV_FORMAT_DOUBLE, &d), 0);
    EXPECT_EQ(d, 1000.0);
    EXPECT_EQ(qov_get_property(p.h, "pause", QOV_FORMAT_FLAG, &flag), 0);
    EXPECT_EQ(flag, 0);
    char *s = qov_get_property_string(p.h, "osd-duration");
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "1000");
    qov_free(s);
    qov_node node = {};
    EXPECT_EQ(qov_get_property(p.h, "image-display-duration", QOV_FORMAT_NODE, &node), 0);
    EXPECT_EQ(node.format, QOV_FORMAT_DOUBLE);
    EXPECT_EQ(node.u.double_, 2.75);
    qov_free_node_contents(&node);
    EXPECT_EQ(qov_get_property(p.h, "pause", QOV_FORMAT_NODE_ARRAY, &node), QOV_ERROR_PROPERTY_FORMAT);
    EXPECT_EQ(qov_get_property(p.h, "pause", QOV_FORMAT_FLAG, nullptr), QOV_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(qov_get_property(p.h, "no-such-property", QOV_FORMAT_FLAG, &flag), QOV_ERROR_PROPERTY_NOT_FOUND);
    EXPECT_EQ(qov_set_property_string(p.h, "osd-duration", "many"), QOV_ERROR_PROPERTY_FORMAT);
}

TEST(ClientRequests, BeforeInitialisation)
{
    Player p(false);
    int flag = 0;
    EXPECT_EQ(qov_get_property(p.h, "pause", QOV_FORMAT_FLAG, &flag), QOV_ERROR_UNINITIALIZED);
    EXPECT_EQ(qov_get_property_string(p.h, "pause"), nullptr);
    const char *ok[] = {"ignore", nullptr};
    const char *bad[] = {"no-such-command", nullptr};
    EXPECT_EQ(qov_command(p.h, bad), QOV_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(qov_command(p.h, ok), QOV_ERROR_UNINITIALIZED);
    EXPECT_EQ(qov_command_async(p.h, 1, ok), QOV_ERROR_UNINITIALIZED);
    EXPECT_EQ(qov_get_property_async(p.h, 1, "pause", QOV_FORMAT_FLAG), QOV_ERROR_UNINITIALIZED);
    EXPECT_EQ(qov_set_property_async(p.h, 1, "pause", QOV_FORMAT_FLAG, &flag), QOV_ERROR_UNINITIALIZED);
    // Writes go to the options.
    EXPECT_EQ(qov_set_property_string(p.h, "osd-duration", "250"), 0);
    EXPECT_EQ(qov_set_property_string(p.h, "no-such-name", "1"), QOV_ERROR_PROPERTY_NOT_FOUND);
    EXPECT_EQ(qov_set_option_string(p.h, "no-such-name", "1"), QOV_ERROR_OPTION_NOT_FOUND);
    EXPECT_EQ(qov_set_option_string(p.h, "osd-duration", "x"), QOV_ERROR_OPTION_ERROR);
    EXPECT_EQ(qov_set_option(p.h, "osd-duration", QOV_FORMAT_NODE_MAP, &flag), QOV_ERROR_OPTION_FORMAT);
    ASSERT_EQ(qov_initialize(p.h), 0);
    int64_t ms = 0;
    EXPECT_EQ(qov_get_property(p.h, "osd-duration", QOV_FORMAT_INT64, &ms), 0);
    EXPECT_EQ(ms, 250);
}

TEST(ClientRequests, LibqovProfileAndClientChoices)
{
    Player p(false);
    ASSERT_EQ(qov_set_option_string(p.h, "load-scripts", "yes"), 0);
    ASSERT_EQ(qov_set_option_string(p.h, "input-media-keys", "yes"), 0);
    ASSERT_EQ(qov_initialize(p.h), 0);
    struct Case {
        const char *name, *value;
    } cases[] = {{"config", "no"},
                 {"terminal", "no"},
                 {"idle", "yes"},
                 {"input-default-bindings", "no"},
                 {"input-vo-keyboard", "no"},
                 {"load-scripts", "yes"},
                 {"input-media-keys", "yes"}};
    for (const Case &c : cases) {
        char *s = qov_get_property_string(p.h, c.name);
        ASSERT_NE(s, nullptr) << c.name;
        EXPECT_STREQ(s, c.value) << c.name;
        qov_free(s);
    }
}

TEST(ClientRequests, EveryAsyncRequestGetsOneReply)
{
    Player p;
    const char *ok[] = {"print-text", "x", nullptr};
    const char *failing[] = {"seek", "1", nullptr};
    const char *abortable[] = {"loadlist", "x.m3u", nullptr};
    int64_t v = 300;
    ASSERT_EQ(qov_command_async(p.h, 11, ok), 0);
    ASSERT_EQ(qov_command_async(p.h, 12, failing), 0);
    ASSERT_EQ(qov_command_async(p.h, 13, abortable), 0);
    qov_abort_async_command(p.h, 13);
    ASSERT_EQ(qov_set_property_async(p.h, 14, "osd-duration", QOV_FORMAT_INT64, &v), 0);
    ASSERT_EQ(qov_get_property_async(p.h, 15, "osd-duration", QOV_FORMAT_INT64), 0);
    ASSERT_EQ(qov_get_property_async(p.h, 16, "no-such-property", QOV_FORMAT_STRING), 0);
    std::map<uint64_t, int> replies, errors;
    int64_t read_back = 0;
    for (qov_event *ev; (ev = qov_wait_event(p.h, 0.5))->event_id != QOV_EVENT_NONE;) {
        if (ev->event_id != QOV_EVENT_COMMAND_REPLY && ev->event_id != QOV_EVENT_SET_PROPERTY_REPLY &&
            ev->event_id != QOV_EVENT_GET_PROPERTY_REPLY)
            continue;
        replies[ev->reply_userdata]++;
        errors[ev->reply_userdata] = ev->error;
        if (ev->reply_userdata == 15) {
            qov_event_property *prop = (qov_event_property *)ev->data;
            EXPECT_STREQ(prop->name, "osd-duration");
            EXPECT_EQ(prop->format, QOV_FORMAT_INT64);
            read_back = *(int64_t *)prop->data;
        }
    }
    for (uint64_t n = 11; n <= 16; n++)
        EXPECT_EQ(replies[n], 1) << n;
    EXPECT_EQ(errors[11], 0);
    EXPECT_EQ(errors[12], QOV_ERROR_COMMAND);
    EXPECT_EQ(errors[13], QOV_ERROR_COMMAND);
    EXPECT_EQ(errors[14], 0);
    EXPECT_EQ(errors[15], 0);
    EXPECT_EQ(errors[16], QOV_ERROR_PROPERTY_NOT_FOUND);
    EXPECT_EQ(read_back, 300);
}

TEST(ClientRequests, CommandShapesAndResults)
{
    Player p;
    int err = -100;
    // Texts with and without anything to expand: braces alone are text.
    struct {
        const char *text, *expanded;
    } expansions[] = {
        {"${osd-duration}ms", "1000ms"}, {"a } b { c", "a } b { c"}, {"", ""},
        {"$$5 $}", "$5 }"},              {"x$>${osd-duration}", "x${osd-duration}"},
    };
    for (auto &c : expansions) {
        EXPECT_EQ(command_result(p.h, {"expand-text", c.text}, &err), c.expanded) << c.text;
        EXPECT_EQ(err, 0) << c.text;
    }
    EXPECT_EQ(command_result(p.h, {"expand-path", "~~home/x"}, &err).empty(), false);
    std::string norm = command_result(p.h, {"normalize-path", "/a/./b//c"}, &err);
    EXPECT_EQ(norm, "/a/b/c");
    // "async" returns at once even when the command fails later.
    EXPECT_EQ(qov_command_string(p.h, "async seek 5"), 0);
    EXPECT_EQ(qov_command_string(p.h, "seek 5"), QOV_ERROR_COMMAND);
    EXPECT_EQ(qov_command_string(p.h, "seek five"), QOV_ERROR_INVALID_PARAMETER);
    qov_node res = {};
    // A map with named arguments.
    qov_node args = {};
    qov_node_list list = {};
    qov_node values[2];
    char *keys[2] = {(char *)"name", (char *)"text"};
    values[0] = (qov_node){.u = {.string = (char *)"expand-text"}, .format = QOV_FORMAT_STRING};
    values[1] = (qov_node){.u = {.string = (char *)"a${?pause==no:b}"}, .format = QOV_FORMAT_STRING};
    list.num = 2;
    list.values = values;
    list.keys = keys;
    args.format = QOV_FORMAT_NODE_MAP;
    args.u.list = &list;
    ASSERT_EQ(qov_command_node(p.h, &args, &res), 0);
    ASSERT_EQ(res.format, QOV_FORMAT_STRING);
    EXPECT_STREQ(res.u.string, "ab");
    qov_free_node_contents(&res);
}

TEST(ClientRequests, EventToNode)
{
    Player p;
    const char *cmd[] = {"expand-text", "t", nullptr};
    ASSERT_EQ(qov_command_async(p.h, 42, cmd), 0);
    qov_event *ev = wait_for(p.h, QOV_EVENT_COMMAND_REPLY);
    ASSERT_NE(ev, nullptr);
    qov_node node;
    ASSERT_EQ(qov_event_to_node(&node, ev), 0);
    ASSERT_EQ(node.format, QOV_FORMAT_NODE_MAP);
    std::map<std::string, qov_node> m;
    for (int n = 0; n < node.u.list->num; n++)
        m[node.u.list->keys[n]] = node.u.list->values[n];
    EXPECT_STREQ(m["event"].u.string, "command-reply");
    EXPECT_EQ(m["id"].u.int64, 42);
    EXPECT_STREQ(m["result"].u.string, "t");
    EXPECT_EQ(m.count("error"), 0u);
    qov_free_node_contents(&node);

    ASSERT_EQ(qov_observe_property(p.h, 5, "osd-duration", QOV_FORMAT_INT64), 0);
    ev = wait_for(p.h, QOV_EVENT_PROPERTY_CHANGE);
    ASSERT_NE(ev, nullptr);
    ASSERT_EQ(qov_event_to_node(&node, ev), 0);
    ASSERT_EQ(node.u.list->num, 3);
    EXPECT_STREQ(node.u.list->keys[0], "event");
    EXPECT_STREQ(node.u.list->keys[1], "id");
    EXPECT_STREQ(node.u.list->keys[2], "name");
    qov_free_node_contents(&node);
}

TEST(ClientRequests, StreamProtocolRegistration)
{
    Player p;
    auto open = [](void *, char *, qov_stream_cb_info *) { return -1; };
    EXPECT_EQ(qov_stream_cb_add_ro(p.h, "qovtest", nullptr, open), 0);
    EXPECT_EQ(qov_stream_cb_add_ro(p.h, "qovtest", nullptr, open), QOV_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(qov_stream_cb_add_ro(p.h, "file", nullptr, open), QOV_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(qov_stream_cb_add_ro(p.h, "other", nullptr, nullptr), QOV_ERROR_INVALID_PARAMETER);
}

TEST(ClientRequests, InvalidHookContinue)
{
    Player p;
    ASSERT_EQ(qov_request_log_messages(p.h, "error"), 0);
    EXPECT_EQ(qov_hook_add(p.h, 1, "on_load", 0), 0);
    EXPECT_EQ(qov_hook_continue(p.h, 12345), QOV_ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(wait_log(p.h, "invalid hook API usage"));
}

}  // namespace
