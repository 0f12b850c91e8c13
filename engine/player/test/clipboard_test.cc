// Clipboard back-end selection: the list order with disabled and foreign
// entries skipped, "vo" without a video output, an empty list, and the
// "backends" option's names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options/m_option.h"
#include "options/m_option_obj_settings.h"
#include "player/clipboard.h"
#include "player/client_internal.h"
#include "player/core.h"
#include "player/test/client_support.h"
#include "test/support/log_capture.h"

namespace {

using qov_test::LogCapture;

// The back-end list parsed from option text, as the option holds it.
struct Backends {
    m_obj_settings *list = nullptr;
    explicit Backends(const char *text)
    {
        const m_option opt = {.name = "backends", .type = &m_option_type_obj_settings_list,
                              .priv = &qv_clipboard_obj_list};
        EXPECT_GE(m_option_type_obj_settings_list.parse(nullptr, &opt, bstr0("backends"), bstr0(text), &list), 0)
            << text;
    }
    ~Backends() { m_option_type_obj_settings_list.free(&list); }
};

// The player's video output slot: empty, as before any file played.
vo *const no_video_out = nullptr;

clipboard_ctx *create(LogCapture &logs, m_obj_settings *list, int flags = 0)
{
    clipboard_init_params params = {.flags = flags, .qvctx = nullptr, .video_out = &no_video_out, .backends = list};
    return qv_clipboard_create(&params, &logs.global);
}

TEST(Clipboard, FirstBackendThatThisBuildHasIsChosen)
{
    struct Case {
        const char *list;
        const char *chosen; // null: none
    } cases[] = {{"win32,mac,wayland,x11,vo", "mac"}, {"vo", "vo"}, {"mac", "mac"}, {"!mac,vo", "vo"},
                 {"!vo,x11", nullptr}};
    for (const Case &c : cases) {
        LogCapture logs(QV_MSGL_V);
        Backends b(c.list);
        clipboard_ctx *cl = create(logs, b.list);
        EXPECT_STREQ(qv_clipboard_get_backend_name(cl), c.chosen) << c.list;
        std::vector<std::string> lines = logs.lines();
        std::string expected = c.chosen ? std::string("Initialized ") + c.chosen + " clipboard backend.\n"
                                        : "Failed to initialize any clipboard backend.\n";
        bool found = false;
        for (const std::string &l : lines)
            found |= l.find(expected) != std::string::npos;
        EXPECT_TRUE(found) << c.list;
        qv_clipboard_destroy(cl);
    }
}

TEST(Clipboard, VoBackendWithoutVideoOutputIsUnavailable)
{
    LogCapture logs;
    Backends b("vo");
    clipboard_ctx *cl = create(logs, b.list, CLIPBOARD_INIT_ENABLE_MONITORING);
    ASSERT_NE(cl, nullptr);
    clipboard_access_params params = {.flags = 0, .type = CLIPBOARD_DATA_TEXT, .target = CLIPBOARD_TARGET_CLIPBOARD};
    clipboard_data out = {};
    EXPECT_EQ(qv_clipboard_get_data(cl, &params, &out, nullptr), CLIPBOARD_UNAVAILABLE);
    clipboard_data text = {.type = CLIPBOARD_DATA_TEXT, .text = (char *)"x"};
    EXPECT_EQ(qv_clipboard_set_data(cl, &params, &text), CLIPBOARD_UNAVAILABLE);
    // "vo" cannot tell changes, so monitoring reports none.
    EXPECT_FALSE(qv_clipboard_data_changed(cl));
    qv_clipboard_destroy(cl);
    // Without a clipboard every request is unavailable.
    EXPECT_EQ(qv_clipboard_get_data(nullptr, &params, &out, nullptr), CLIPBOARD_UNAVAILABLE);
    EXPECT_FALSE(qv_clipboard_data_changed(nullptr));
    EXPECT_EQ(qv_clipboard_get_backend_name(nullptr), nullptr);
}

TEST(Clipboard, EmptyListLeavesNoClipboardAndLogsNothing)
{
    qov_client_test::Player p;
    QVContext *ctx = p.h->qvctx;
    ASSERT_EQ(qov_request_log_messages(p.h, "trace"), 0);
    m_obj_settings empty[] = {{}};
    clipboard_opts none = {.monitor = true, .xwayland = false, .backends = empty};
    qv_core_lock(ctx);
    EXPECT_EQ(qv_clipboard_create_from_opts(ctx, &none, &no_video_out), nullptr);
    qv_core_unlock(ctx);
    Backends b("vo");
    clipboard_opts vo_only = {.monitor = false, .xwayland = false, .backends = b.list};
    qv_core_lock(ctx);
    clipboard_ctx *cl = qv_clipboard_create_from_opts(ctx, &vo_only, &no_video_out);
    qv_core_unlock(ctx);
    EXPECT_STREQ(qv_clipboard_get_backend_name(cl), "vo");
    qv_clipboard_destroy(cl);
    // The only clipboard message is the "vo" one.
    std::vector<std::string> messages;
    while (qov_event *ev = qov_wait_event(p.h, 0.5)) {
        if (ev->event_id == QOV_EVENT_NONE)
            break;
        auto *m = (qov_event_log_message *)ev->data;
        if (ev->event_id == QOV_EVENT_LOG_MESSAGE && std::string(m->prefix).find("clipboard") != std::string::npos)
            messages.push_back(m->text);
    }
    EXPECT_EQ(messages, std::vector<std::string>{"Initialized vo clipboard backend.\n"});
}

TEST(Clipboard, UnknownNamesAreRefusedByTheOption)
{
    LogCapture logs;
    m_obj_settings *list = nullptr;
    const m_option opt = {.name = "backends", .type = &m_option_type_obj_settings_list, .priv = &qv_clipboard_obj_list};
    EXPECT_LT(m_option_type_obj_settings_list.parse(logs.log, &opt, bstr0("backends"), bstr0("nope"), &list), 0);
}

}  // namespace
