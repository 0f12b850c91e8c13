// The front end's small helpers: the logger with and without a player log,
// node conversions, the pointer-array append, file batches opened by the
// system, the web address test, screen names, the icon, bundle mode and the
// bundle search path.
#include <AppKit/NSImage.hpp>
#include <AppKit/NSWindow.hpp>
#include <sim/unified_log.h>
#include <sim/window_server.h>
#include <stdlib.h>

#include "common/msg.h"
#include "input/cmd.h"
#include "misc/node.h"
#include "options/m_option.h"
#include "osdep/mac/app_bridge.h"
#include "osdep/mac/mac_extensions.h"
#include "osdep/mac/test/mac_support.h"

namespace {

using namespace qv_mac;
namespace ul = qrb::sim::unified_log;

TEST(MacLogHelper, SystemLogUntilAPlayerLogIsAttached)
{
    ul::StartCapture();
    {
        LogHelper logger;
        logger.warning("x");
        logger.error("e");
        logger.info("i");
        logger.verbose("v");  // debug entries are off on this system
    }
    std::vector<ul::Entry> entries = ul::Captured();
    ul::StopCapture();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].category, "qov");
    EXPECT_EQ(entries[0].message, "x");
    EXPECT_EQ(entries[0].type, OS_LOG_TYPE_ERROR);
    EXPECT_EQ(entries[1].type, OS_LOG_TYPE_FAULT);
    EXPECT_EQ(entries[2].type, OS_LOG_TYPE_INFO);

    qov_client_test::Player p;
    ASSERT_EQ(qov_request_log_messages(p.h, "warn"), 0);
    ul::StartCapture();
    {
        LogHelper logger(qv_log_new(nullptr, p.h->log, "app"));
        logger.warning("x");
        logger.send(std::string("\xff\xfe"), 2);
    }
    EXPECT_TRUE(ul::Captured().empty());
    ul::StopCapture();
    std::vector<std::string> texts;
    while (qov_event *ev = qov_wait_event(p.h, 1)) {
        if (ev->event_id == QOV_EVENT_NONE)
            break;
        auto *m = (qov_event_log_message *)ev->data;
        if (ev->event_id == QOV_EVENT_LOG_MESSAGE && std::string(m->prefix).find("app") != std::string::npos) {
            EXPECT_STREQ(m->level, "warn");
            texts.push_back(m->text);
            if (texts.size() == 2)
                break;
        }
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"x\n", "NO MESSAGE\n"}));
}

TEST(MacTypeHelper, NodeConversions)
{
    qov_node map;
    node_init(&map, QOV_FORMAT_NODE_MAP, nullptr);
    node_map_add_int64(&map, "a", 1);
    node_map_add_string(&map, "b", "two");
    node_map_add_double(&map, "a", 3.5);
    qov_node *list = node_map_add(&map, "list", QOV_FORMAT_NODE_ARRAY);
    node_array_add(list, QOV_FORMAT_FLAG)->u.flag = 1;
    node_array_add(list, QOV_FORMAT_BYTE_ARRAY);
    AnyDict dict = TypeHelper::nodeToDict(&map);
    ASSERT_EQ(dict.size(), 3u);
    EXPECT_EQ(std::get<double>(dict["a"]->v), 3.5);
    EXPECT_EQ(std::get<std::string>(dict["b"]->v), "two");
    const AnyArray &items = std::get<AnyArray>(dict["list"]->v);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_TRUE(std::get<bool>(items[0]->v));
    EXPECT_FALSE(items[1].has_value());
    // Mismatched nodes convert to none or empty containers.
    qov_node seven = {.u = {.int64 = 7}, .format = QOV_FORMAT_INT64};
    EXPECT_EQ(std::get<int64_t>(TypeHelper::nodeToAny(&seven)->v), 7);
    EXPECT_TRUE(TypeHelper::nodeToDict(&seven).empty());
    EXPECT_TRUE(TypeHelper::nodeToArray(nullptr).empty());
    EXPECT_FALSE(TypeHelper::nodeToString(&seven).has_value());
    EXPECT_FALSE(TypeHelper::nodeToAny(nullptr).has_value());
    EXPECT_TRUE(TypeHelper::toStringArray(nullptr).empty());
    ta_free(map.u.list);
}

TEST(MacBridge, TarrayAppendGrowsTwoThenSix)
{
    void *parent = ta_xnew(nullptr, char);
    void **array = nullptr;
    int count = 0;
    int items[4];
    const size_t room[] = {2, 2, 6, 6};
    for (int i = 0; i < 4; i++) {
        app_bridge_tarray_append(parent, &array, &count, &items[i]);
        EXPECT_EQ(count, i + 1);
        EXPECT_EQ(ta_get_size(array) / sizeof(void *), room[i]) << i;
        EXPECT_EQ(array[i], &items[i]);
    }
    EXPECT_EQ(array[0], &items[0]);
    ta_free(parent);
}

// The hub's main-queue delay on a clock the test moves.
struct FakeClock {
    double now = 0;
    std::vector<std::pair<double, std::function<void()>>> due;
    void advance(double seconds)
    {
        now += seconds;
        for (auto it = due.begin(); it != due.end();) {
            if (it->first <= now + 1e-9) {
                auto work = std::move(it->second);
                it = due.erase(it);
                work();
            } else {
                ++it;
            }
        }
    }
};

TEST(MacHub, OpenedFileBatchesWithinATenthOfASecondAppend)
{
    qv_mac_test::SystemReset reset;
    qv_input_ctx *ictx = qv_input_init(nullptr, nullptr);
    AppHub *hub = AppHub::shared();
    hub->input->signal(ictx);
    FakeClock clock;
    auto saved = hub->scheduleOnMain;
    hub->scheduleOnMain = [&](double s, std::function<void()> w) { clock.due.emplace_back(clock.now + s, w); };
    auto modes = [&] {
        std::vector<std::string> out;
        // Each command as its name and printed arguments.
        while (qv_cmd *cmd = qv_input_read_cmd(ictx)) {
            std::string text = cmd->name;
            for (int i = 0; i < cmd->nargs; i++) {
                if (!cmd->args[i].type)
                    continue;
                char *a = cmd->args[i].type->type->print(cmd->args[i].type, &cmd->args[i].v.o);
                text += std::string(" ") + (a ? a : "");
                ta_free(a);
            }
            out.push_back(text);
            qv_cmd_free(cmd);
        }
        return out;
    };
    hub->open({"file:///m/b%20c.mkv", "file:///m/a10.mkv", "file:///m/a9.mkv"});
    std::vector<std::string> first = modes();
    ASSERT_EQ(first.size(), 3u);
    EXPECT_NE(first[0].find("/m/a9.mkv"), std::string::npos);
    EXPECT_NE(first[0].find("replace"), std::string::npos);
    EXPECT_NE(first[1].find("/m/a10.mkv"), std::string::npos);
    EXPECT_NE(first[2].find("/m/b c.mkv"), std::string::npos);
    clock.advance(0.05);
    hub->open({"https://example.org/a%20b.mkv"});
    std::vector<std::string> second = modes();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(second[0].find("https://example.org/a b.mkv"), std::string::npos);
    EXPECT_NE(second[0].find("append-play"), std::string::npos);
    clock.advance(0.3);
    EXPECT_EQ(hub->openEvents, 0);
    hub->open({"file:///m/c.mkv"});
    std::vector<std::string> third = modes();
    ASSERT_EQ(third.size(), 1u);
    EXPECT_NE(third[0].find("replace"), std::string::npos);
    clock.advance(1);
    hub->scheduleOnMain = saved;
    hub->input->signal(nullptr);
    ta_free(ictx);
}

TEST(MacExtensions, WebAddresses)
{
    struct Case {
        const char *text;
        bool url;
    } cases[] = {{"http://example.org/x", true}, {"HTTPS://ab", true},     {"ftp://files.example", true},
                 {"file:///tmp/x.mkv", false},   {"http://", false},       {"http:// a.org", false},
                 {"http:///x", false},           {"https://.hidden", false}, {"/local/path", false}};
    for (const Case &c : cases)
        EXPECT_EQ(isUrl(c.text), c.url) << c.text;
}

TEST(MacExtensions, ScreenNames)
{
    EXPECT_EQ(screenName("DELL U2720Q (2)"), "DELL U2720Q");
    EXPECT_EQ(screenName("DELL U2720Q"), "DELL U2720Q");
    EXPECT_EQ(uniqueScreenName("DELL U2720Q (2)", 4711), "DELL U2720Q (4711)");
    qrb::sim::window_server::Reset();
    qrb::sim::window_server::DisplaySpec spec;
    spec.name = "Studio (3)";
    spec.serial = 99;
    CGDirectDisplayID id = qrb::sim::window_server::AddDisplay(spec);
    NS::Screen *screen = NS::Screen::forDisplay(id);
    ASSERT_TRUE(screen);
    EXPECT_EQ(displayID(screen), id);
    EXPECT_EQ(name(screen), "Studio");
    EXPECT_EQ(uniqueName(screen), "Studio (99)");
    EXPECT_EQ(displayID(nullptr), 0u);
    qrb::sim::window_server::Reset();
    EXPECT_EQ(pixelFormatName(70), "raw pixel format 70");
    EXPECT_EQ(pixelFormatName(115), "rgba16Float");
    EXPECT_EQ(colorSpaceLongName("<CGColorSpace 0x1> (kCGColorSpaceICCBased; kCGColorSpaceModelRGB; Display P3)",
                                 "kCGColorSpaceDisplayP3"),
              "DisplayP3 (Display P3)");
    EXPECT_EQ(colorSpaceLongName("plain", ""), "plain");
}

TEST(MacHub, IconBundleModeAndBundlePath)
{
    AppHub *hub = AppHub::shared();
    NS::Image *icon = hub->getIcon();
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->pixelsWide(), 1024u);
    EXPECT_EQ(hub->getIconSize().width, icon->size().width);
    EXPECT_EQ(hub->getIconSize().height, icon->size().height);
    icon->release();
    const unsigned char *bytes = app_bridge_icon_bytes();
    EXPECT_EQ(memcmp(bytes, "icns", 4), 0);
    EXPECT_EQ(size_t(bytes[4]) << 24 | size_t(bytes[5]) << 16 | size_t(bytes[6]) << 8 | bytes[7],
              app_bridge_icon_length());
    // An icon that cannot be decoded gives a 1×1 image.
    const unsigned char broken[] = {'i', 'c', 'n', 's', 0, 0, 0, 8};
    EXPECT_EQ(NS::Image::createWithData(broken, sizeof(broken)), nullptr);

    struct Case {
        const char *value;
        bool bundle;
    } cases[] = {{nullptr, false}, {"true", true}, {"TRUE", false}, {"1", false}, {"", false}};
    for (const Case &c : cases) {
        if (c.value)
            setenv("QOVBUNDLE", c.value, 1);
        else
            unsetenv("QOVBUNDLE");
        EXPECT_EQ(hub->isBundle(), c.bundle) << (c.value ? c.value : "unset");
    }
    unsetenv("QOVBUNDLE");
}

}  // namespace
