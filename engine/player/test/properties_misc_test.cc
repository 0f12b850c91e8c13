// The option, introspection, user-data, clipboard and environment
// properties: the user-data tree's key walk, option descriptions, the
// file-local setting while idle, the missing clipboard, and the library
// lists against what the ffmpeg tool reports. DELETE has no client request
// yet (the "del" command is another part's), so it goes through the
// property dispatch under the core lock.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "input/cmd.h"
#include "player/test/client_support.h"
#include "player/test/properties_support.h"
#include "qrb_test/process.h"

using namespace qov_client_test;

namespace {

int delete_property(qov_handle *h, const char *name)
{
    return property_action(h, name, PROP_ACTION_DELETE, nullptr);
}

std::string get(qov_handle *h, const std::string &name, int *err = nullptr)
{
    char *s = nullptr;
    int r = qov_get_property(h, name.c_str(), QOV_FORMAT_STRING, &s);
    if (err)
        *err = r;
    std::string res = s ? s : "";
    qov_free(s);
    return res;
}

int set_int(qov_handle *h, const std::string &name, int64_t v)
{
    return qov_set_property(h, name.c_str(), QOV_FORMAT_INT64, &v);
}

// Property-change events of the name until the queue is quiet.
int count_changes(qov_handle *h, const char *name)
{
    int n = 0;
    while (qov_event *ev = qov_wait_event(h, 0.5)) {
        if (ev->event_id == QOV_EVENT_NONE)
            break;
        if (ev->event_id == QOV_EVENT_PROPERTY_CHANGE && strcmp(((qov_event_property *)ev->data)->name, name) == 0)
            n++;
    }
    return n;
}

TEST(PropertiesMisc, UserDataTree)
{
    Player p;
    ASSERT_EQ(qov_observe_property(p.h, 1, "user-data/a/b", QOV_FORMAT_INT64), 0);
    EXPECT_EQ(count_changes(p.h, "user-data/a/b"), 1); // the first value
    ASSERT_EQ(set_int(p.h, "user-data/a/b", 5), 0);
    EXPECT_EQ(get(p.h, "user-data/a/b"), "5");
    EXPECT_EQ(count_changes(p.h, "user-data/a/b"), 1);
    qov_node root = {};
    ASSERT_EQ(qov_get_property(p.h, "user-data", QOV_FORMAT_NODE, &root), 0);
    ASSERT_EQ(root.format, QOV_FORMAT_NODE_MAP);
    ASSERT_EQ(root.u.list->num, 1);
    EXPECT_STREQ(root.u.list->keys[0], "a");
    EXPECT_EQ(root.u.list->values[0].format, QOV_FORMAT_NODE_MAP);
    qov_free_node_contents(&root);

    // A stored array answers its count and its items.
    qov_node items[3] = {{.u = {.int64 = 1}, .format = QOV_FORMAT_INT64},
                         {.u = {.int64 = 2}, .format = QOV_FORMAT_INT64},
                         {.u = {.string = (char *)"three"}, .format = QOV_FORMAT_STRING}};
    qov_node_list list = {.num = 3, .values = items, .keys = nullptr};
    qov_node array = {.u = {.list = &list}, .format = QOV_FORMAT_NODE_ARRAY};
    ASSERT_EQ(qov_set_property(p.h, "user-data/items", QOV_FORMAT_NODE, &array), 0);
    EXPECT_EQ(get(p.h, "user-data/items/count"), "3");
    EXPECT_EQ(get(p.h, "user-data/items/2"), "\"three\""); // a node prints as JSON

    EXPECT_EQ(delete_property(p.h, "user-data/a/x"), QOV_ERROR_PROPERTY_NOT_FOUND);
    EXPECT_EQ(delete_property(p.h, "user-data"), QOV_ERROR_PROPERTY_ERROR); // not implemented
    EXPECT_EQ(delete_property(p.h, "user-data/a/b"), 0);
    int err = 0;
    get(p.h, "user-data/a/b", &err);
    EXPECT_EQ(err, QOV_ERROR_PROPERTY_NOT_FOUND);

    // The walk goes 100 levels deep, no further.
    std::string deep = "user-data", too_deep = "user-data";
    for (int n = 0; n < 100; n++)
        deep += "/d";
    too_deep = deep + "/d/d";
    EXPECT_EQ(set_int(p.h, deep, 1), 0);
    EXPECT_EQ(get(p.h, deep), "1");
    EXPECT_EQ(set_int(p.h, too_deep, 1), QOV_ERROR_PROPERTY_ERROR);
}

struct Case {
    const char *label;
    const char *property;
    const char *want; // null: the error below
    int error;
};

const Case cases[] = {
    {"keep-open's choices", "option-info/keep-open/choices", "[\"no\",\"yes\",\"always\"]", 0},
    {"keep-open's type", "option-info/keep-open/type", "Choice", 0},
    {"keep-open has no minimum", "option-info/keep-open/min", nullptr, QOV_ERROR_PROPERTY_NOT_FOUND},
    {"speed's range", "option-info/speed/max", "100.000000", 0},
    {"unknown option", "option-info/no-such-option", nullptr, QOV_ERROR_PROPERTY_NOT_FOUND},
    {"an option's value", "options/keep-open", "no", 0},
    {"no clipboard", "clipboard", nullptr, QOV_ERROR_PROPERTY_UNAVAILABLE},
    {"no clipboard back end", "current-clipboard-backend", nullptr, QOV_ERROR_PROPERTY_UNAVAILABLE},
    {"platform", "platform", "darwin", 0},
    {"version", "qov-version", "qov v0.1.0", 0},
    {"no ambient light without output", "ambient-light", nullptr, QOV_ERROR_PROPERTY_UNAVAILABLE},
    {"menu data starts as an empty list", "menu-data", "[]", 0},
};

TEST(PropertiesMisc, Cases)
{
    Player p(false);
    qov_set_option_string(p.h, "clipboard-backends", "");
    ASSERT_EQ(qov_initialize(p.h), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        char *s = nullptr;
        int err = qov_get_property(p.h, c.property, QOV_FORMAT_STRING, &s);
        expect_answer(err, s, c.want, c.error);
    }
    EXPECT_EQ(qov_set_property_string(p.h, "file-local-options/speed", "2"), QOV_ERROR_PROPERTY_ERROR);
    EXPECT_EQ(get(p.h, "speed"), "1.000000");
}

// Names of an ffmpeg listing: the second word of the lines after the rule,
// for lines whose flags start with one of kinds.
std::set<std::string> ffmpeg_listing(const char *what, const char *rule, const std::string &kinds)
{
    qrb_test::ProcessResult r = qrb_test::run_shell(std::string("ffmpeg -hide_banner ") + what + " 2>/dev/null");
    std::istringstream in(r.out);
    std::set<std::string> names;
    bool started = false;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string flags, name;
        words >> flags >> name;
        if (!started) {
            started = flags == rule;
            continue;
        }
        if (!name.empty() && kinds.find(flags[0]) != std::string::npos)
            names.insert(name);
    }
    return names;
}

std::set<std::string> field_values(qov_handle *h, const char *property, const char *field)
{
    std::set<std::string> res;
    qov_node node = {};
    if (qov_get_property(h, property, QOV_FORMAT_NODE, &node) != 0)
        return res;
    for (int n = 0; node.format == QOV_FORMAT_NODE_ARRAY && n < node.u.list->num; n++) {
        qov_node *item = &node.u.list->values[n];
        if (!field) {
            res.insert(item->u.string);
            continue;
        }
        for (int i = 0; i < item->u.list->num; i++) {
            if (strcmp(item->u.list->keys[i], field) == 0)
                res.insert(item->u.list->values[i].u.string);
        }
    }
    qov_free_node_contents(&node);
    return res;
}

TEST(PropertiesMisc, LibraryListsMatchTheFfmpegTool)
{
    Player p;
    std::set<std::string> decoders = ffmpeg_listing("-decoders", "------", "VA");
    std::set<std::string> encoders = ffmpeg_listing("-encoders", "------", "VAS");
    std::set<std::string> demuxers = ffmpeg_listing("-demuxers", "--", "D");
    ASSERT_GT(decoders.size(), 100u);
    ASSERT_GT(demuxers.size(), 100u);
    EXPECT_EQ(field_values(p.h, "decoder-list", "driver"), decoders);
    EXPECT_EQ(field_values(p.h, "encoder-list", "driver"), encoders);
    EXPECT_EQ(field_values(p.h, "demuxer-lavf-list", nullptr), demuxers);

    qrb_test::ProcessResult v = qrb_test::run_shell("ffmpeg -version");
    std::string first = v.out.substr(0, v.out.find('\n'));
    EXPECT_EQ(first.rfind("ffmpeg version " + get(p.h, "ffmpeg-version") + " ", 0), 0u) << first;
}

TEST(PropertiesMisc, CommandListInTableOrder)
{
    Player p;
    qov_node node = {};
    ASSERT_EQ(qov_get_property(p.h, "command-list", QOV_FORMAT_NODE, &node), 0);
    ASSERT_EQ(node.format, QOV_FORMAT_NODE_ARRAY);
    int n = 0;
    for (const qv_cmd_def *cmd = qv_cmds; cmd->name; cmd++, n++) {
        ASSERT_LT(n, node.u.list->num);
        qov_node_list *item = node.u.list->values[n].u.list;
        ASSERT_STREQ(item->keys[0], "name");
        EXPECT_STREQ(item->values[0].u.string, cmd->name);
        EXPECT_STREQ(item->keys[1], "args");
        EXPECT_STREQ(item->keys[2], "vararg");
        EXPECT_EQ(item->values[2].u.flag, cmd->vararg);
    }
    EXPECT_EQ(n, node.u.list->num);
    qov_free_node_contents(&node);
}

} // namespace
