// The rows that read the input layer's touch and tablet state (fed here the
// way a back end would), the OSD symbol of the playback state, the tags
// left by the display filter, and the mastering primaries of HDR video.
#include <gtest/gtest.h>
#include <unistd.h>

#include <utility>
#include <vector>

#include "input/input.h"
#include "player/test/client_support.h"
#include "player/test/play_support.h"
#include "player/test/properties_support.h"
#include "sub/osd.h"

using namespace qov_client_test;
using namespace qov_play_test;

namespace {

std::string text(qov_handle *h, const char *name, int *err = nullptr)
{
    char *s = nullptr;
    int r = qov_get_property(h, name, QOV_FORMAT_STRING, &s);
    if (err)
        *err = r;
    std::string res = s ? s : "(none)";
    qov_free(s);
    return res;
}

TEST(PropertiesInput, TouchPointsAsTheInputLayerKeepsThem)
{
    Player p;
    qv_input_ctx *input = p.h->qvctx->input;
    EXPECT_EQ(text(p.h, "touch-pos/count"), "0");
    qv_input_add_touch_point(input, 7, 10, 20);
    qv_input_add_touch_point(input, 9, 30, 40);
    qv_input_update_touch_point(input, 7, 11, 21);
    qv_input_add_touch_point(input, 9, 31, 41); // an existing id: an update
    qv_input_update_touch_point(input, 99, 1, 1); // unknown: nothing
    EXPECT_EQ(text(p.h, "touch-pos/count"), "2");
    EXPECT_EQ(text(p.h, "touch-pos/0/x") + "," + text(p.h, "touch-pos/0/y") + "," + text(p.h, "touch-pos/0/id"),
              "11,21,7");
    EXPECT_EQ(text(p.h, "touch-pos/1/x") + "," + text(p.h, "touch-pos/1/y") + "," + text(p.h, "touch-pos/1/id"),
              "31,41,9");
    qv_input_remove_touch_point(input, 7);
    EXPECT_EQ(text(p.h, "touch-pos/count"), "1");
    EXPECT_EQ(text(p.h, "touch-pos/0/id"), "9");
    // At most 10 points are reported.
    for (int n = 0; n < 12; n++)
        qv_input_add_touch_point(input, 100 + n, n, n);
    EXPECT_EQ(text(p.h, "touch-pos/count"), "10");
    qv_input_put_key(input, QV_TOUCH_RELEASE_ALL);
    EXPECT_EQ(text(p.h, "touch-pos/count"), "0");
}

std::pair<long, long> mouse_pos(qov_handle *h)
{
    qov_node node = {};
    std::pair<long, long> res = {-1, -1};
    if (qov_get_property(h, "mouse-pos", QOV_FORMAT_NODE, &node) != 0)
        return res;
    for (int n = 0; n < node.u.list->num; n++) {
        if (!strcmp(node.u.list->keys[n], "x"))
            res.first = (long)node.u.list->values[n].u.int64;
        if (!strcmp(node.u.list->keys[n], "y"))
            res.second = (long)node.u.list->values[n].u.int64;
    }
    qov_free_node_contents(&node);
    return res;
}

TEST(PropertiesInput, FirstTouchPointMovesThePointer)
{
    Player p;
    qv_input_ctx *input = p.h->qvctx->input;
    // The touch is the left button: a binding of it runs.
    qov_handle *script = qov_create_client(p.h, "touchscript");
    const char *bind[] = {"keybind", "MBTN_LEFT", "script-message touched", nullptr};
    ASSERT_EQ(qov_command(p.h, bind), 0);
    qv_input_add_touch_point(input, 1, 40, 50);
    qv_input_add_touch_point(input, 2, 70, 80);
    // The core takes the queued move; mouse-pos follows the first point only.
    bool moved = false;
    for (int n = 0; n < 250 && !moved; n++) {
        moved = mouse_pos(p.h) == std::make_pair(40L, 50L);
        if (!moved)
            usleep(20000);
    }
    EXPECT_TRUE(moved) << mouse_pos(p.h).first << " " << mouse_pos(p.h).second;
    // Only the first point's moves move the pointer.
    qv_input_update_touch_point(input, 2, 90, 90);
    qv_input_update_touch_point(input, 1, 41, 51);
    moved = false;
    for (int n = 0; n < 250 && !moved; n++) {
        moved = mouse_pos(p.h) == std::make_pair(41L, 51L);
        if (!moved)
            usleep(20000);
    }
    EXPECT_TRUE(moved);
    // Lifting the last finger releases the button (mouse buttons run their
    // binding once released, as a drag may still take them over).
    qv_input_remove_touch_point(input, 2);
    qv_input_remove_touch_point(input, 1);
    qov_event *ev = wait_for(script, QOV_EVENT_CLIENT_MESSAGE, 5);
    ASSERT_NE(ev, nullptr);
    EXPECT_STREQ(((qov_event_client_message *)ev->data)->args[0], "touched");
    qov_destroy(script);
}

// The "pad-btns" map of tablet-pos as (key, value) pairs in order.
std::vector<std::pair<std::string, std::string>> pad_buttons(qov_handle *h)
{
    std::vector<std::pair<std::string, std::string>> res;
    qov_node node = {};
    if (qov_get_property(h, "tablet-pos", QOV_FORMAT_NODE, &node) != 0)
        return {{"error", ""}};
    for (int n = 0; n < node.u.list->num; n++) {
        if (strcmp(node.u.list->keys[n], "pad-btns") != 0)
            continue;
        qov_node_list *btns = node.u.list->values[n].u.list;
        for (int b = 0; b < btns->num; b++)
            res.push_back({btns->keys[b], btns->values[b].u.string});
    }
    qov_free_node_contents(&node);
    return res;
}

TEST(PropertiesInput, TabletState)
{
    Player p;
    qv_input_ctx *input = p.h->qvctx->input;
    EXPECT_EQ(text(p.h, "tablet-pos/tool-tip"), "up");
    EXPECT_EQ(text(p.h, "tablet-pos/tool-in-proximity"), "no");
    EXPECT_TRUE(pad_buttons(p.h).empty());
    qv_input_set_tablet_tool_in_proximity(input, true);
    qv_input_set_tablet_pos(input, 12, 34);
    qv_input_tablet_tool_down(input);
    qv_input_tablet_tool_button(input, QV_KEY_TABLET_TIP + 2, QV_KEY_STATE_DOWN);
    struct Want {
        const char *field, *value;
    } down[] = {{"x", "12"},
                {"y", "34"},
                {"tool-in-proximity", "yes"},
                {"tool-tip", "down"},
                {"tool-stylus-btn1", "released"},
                {"tool-stylus-btn2", "pressed"},
                {"tool-stylus-btn3", "released"}};
    for (const Want &w : down)
        EXPECT_EQ(text(p.h, ("tablet-pos/" + std::string(w.field)).c_str()), w.value) << w.field;
    // Leaving proximity lifts the tool and releases its buttons.
    qv_input_set_tablet_tool_in_proximity(input, false);
    EXPECT_EQ(text(p.h, "tablet-pos/tool-tip"), "up");
    EXPECT_EQ(text(p.h, "tablet-pos/tool-stylus-btn2"), "released");

    // A pad with 10 buttons reports keys 1 to 10; more are not kept.
    qv_input_set_tablet_pad_focus(input, true, 10);
    qv_input_tablet_pad_button(input, 9, QV_KEY_STATE_DOWN);
    qv_input_tablet_pad_button(input, 10, QV_KEY_STATE_DOWN);
    std::vector<std::pair<std::string, std::string>> want;
    for (int n = 1; n <= 10; n++)
        want.push_back({std::to_string(n), n == 10 ? "pressed" : "released"});
    EXPECT_EQ(pad_buttons(p.h), want);
    EXPECT_EQ(text(p.h, "tablet-pos/pad-focus"), "yes");
    // Leaving the pad releases its buttons.
    qv_input_set_tablet_pad_focus(input, false, 10);
    want.back().second = "released";
    EXPECT_EQ(pad_buttons(p.h), want);
}

std::string symbol(int function)
{
    char buf[20];
    osd_get_function_sym(buf, sizeof(buf), function);
    return buf;
}

TEST(PropertiesInput, OsdSymbolAndFilteredTags)
{
    qov_test::TempDir dir;
    std::string file = clip(dir.path, "tagged.mkv",
                            "-f lavfi -i testsrc2=size=64x48:rate=10:duration=5 -c:v libx264 -metadata title=Tagged "
                            "-metadata artist=Someone -metadata notshown=hidden");
    ASSERT_FALSE(file.empty());
    PausedPlayer p;
    int err = 0;
    ASSERT_TRUE(p.play(file));
    EXPECT_EQ(text(p.h, "osd-sym-cc"), symbol(2)); // paused
    // Only the tags "display-tags" names are left.
    EXPECT_EQ(text(p.h, "filtered-metadata/by-key/Title"), "Tagged");
    EXPECT_EQ(text(p.h, "filtered-metadata/by-key/Artist"), "Someone");
    text(p.h, "filtered-metadata/by-key/notshown", &err);
    EXPECT_NE(err, 0);
    EXPECT_EQ(text(p.h, "metadata/by-key/notshown"), "hidden");
    qov_set_property_string(p.h, "pause", "no");
    EXPECT_EQ(text(p.h, "osd-sym-cc"), symbol(1)); // playing
    // Without a file there are no tags to show.
    const char *stop[] = {"stop", nullptr};
    ASSERT_EQ(qov_command(p.h, stop), 0);
    ASSERT_NE(wait_for(p.h, QOV_EVENT_IDLE, 10), nullptr);
    text(p.h, "filtered-metadata", &err);
    EXPECT_EQ(err, QOV_ERROR_PROPERTY_UNAVAILABLE);
}

TEST(PropertiesInput, MasteringPrimariesUnlessNominal)
{
    qov_test::TempDir dir;
    auto hdr = [&](const char *name, const char *display) {
        return clip(dir.path, name,
                    std::string("-f lavfi -i testsrc2=size=64x48:rate=10:duration=1 -c:v libx265 -pix_fmt "
                                "yuv420p10le -color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc "
                                "-x265-params 'log-level=error:hdr10=1:max-cll=1000,400:master-display=") +
                        display + "L(10000000,1)'");
    };
    // Display P3 mastering primaries on BT.2020 video, then BT.2020 itself.
    std::string p3 = hdr("p3.mkv", "G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)");
    std::string nominal = hdr("bt2020.mkv", "G(8500,39850)B(6550,2300)R(35400,14600)WP(15635,16450)");
    ASSERT_FALSE(p3.empty());
    ASSERT_FALSE(nominal.empty());
    {
        PausedPlayer p;
        ASSERT_TRUE(p.play(p3));
        EXPECT_EQ(text(p.h, "video-params/primaries"), "bt.2020");
        struct Want {
            const char *field;
            double value;
        } want[] = {{"prim-red-x", 0.68},    {"prim-red-y", 0.32},    {"prim-green-x", 0.265},
                    {"prim-green-y", 0.69},  {"prim-blue-x", 0.15},   {"prim-blue-y", 0.06},
                    {"prim-white-x", 0.3127}, {"prim-white-y", 0.329}};
        for (const Want &w : want) {
            double v = -1;
            std::string path = std::string("video-params/") + w.field;
            EXPECT_EQ(qov_get_property(p.h, path.c_str(), QOV_FORMAT_DOUBLE, &v), 0) << w.field;
            EXPECT_NEAR(v, w.value, 0.001) << w.field;
        }
        double cll = 0;
        EXPECT_EQ(qov_get_property(p.h, "video-params/max-cll", QOV_FORMAT_DOUBLE, &cll), 0);
        EXPECT_NEAR(cll, 1000, 0.5);
    }
    PausedPlayer p;
    ASSERT_TRUE(p.play(nominal));
    int err = 0;
    text(p.h, "video-params/prim-red-x", &err);
    EXPECT_EQ(err, QOV_ERROR_PROPERTY_NOT_FOUND);
}

} // namespace
