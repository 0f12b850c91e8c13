// The "mac" clipboard back end over the general pasteboard: the default
// back-end list picks it, text round trips, change reports, image contents
// and refused writes; and the "clipboard" property through it.
#include "osdep/mac/test/mac_support.h"
#include "player/clipboard.h"

namespace {

using namespace qv_mac_test;
namespace pb = qrb::sim::pasteboard;

const clipboard_access_params text_params = {.flags = 0, .type = CLIPBOARD_DATA_TEXT,
                                             .target = CLIPBOARD_TARGET_CLIPBOARD};

struct MacClipboard : ::testing::Test {
    SystemReset reset;
    qov_client_test::Player p;
    clipboard_ctx *cl = nullptr;
    void SetUp() override
    {
        ASSERT_TRUE(p.h);
        cl = p.h->qvctx->clipboard;
        ASSERT_TRUE(cl);
    }
    std::string get(clipboard_target target = CLIPBOARD_TARGET_CLIPBOARD, int *result = nullptr)
    {
        clipboard_access_params params = text_params;
        params.target = target;
        clipboard_data out = {};
        void *tmp = ta_xnew(nullptr, char);
        qv_core_lock(p.h->qvctx);
        int r = qv_clipboard_get_data(cl, &params, &out, tmp);
        qv_core_unlock(p.h->qvctx);
        if (result)
            *result = r;
        std::string text = out.text ? out.text : "<none>";
        ta_free(tmp);
        return text;
    }
    int set(const clipboard_access_params &params, clipboard_data data)
    {
        qv_core_lock(p.h->qvctx);
        int r = qv_clipboard_set_data(cl, &params, &data);
        qv_core_unlock(p.h->qvctx);
        return r;
    }
    bool changed() { return cl->backend->data_changed(cl); }
};

TEST_F(MacClipboard, DefaultListPicksMac) { EXPECT_STREQ(qv_clipboard_get_backend_name(cl), "mac"); }

TEST_F(MacClipboard, TextRoundTripCountsAsOneChange)
{
    EXPECT_FALSE(changed());
    EXPECT_EQ(set(text_params, {.type = CLIPBOARD_DATA_TEXT, .text = (char *)"abc"}), CLIPBOARD_SUCCESS);
    EXPECT_EQ(pb::Read().text, std::optional<std::string>("abc"));
    int r = -9;
    EXPECT_EQ(get(CLIPBOARD_TARGET_CLIPBOARD, &r), "abc");
    EXPECT_EQ(r, CLIPBOARD_SUCCESS);
    EXPECT_EQ(get(CLIPBOARD_TARGET_PRIMARY_SELECTION), "abc");
    EXPECT_TRUE(changed());
    EXPECT_FALSE(changed());
    pb::PutText("from elsewhere");
    EXPECT_TRUE(changed());
    EXPECT_EQ(get(), "from elsewhere");
}

TEST_F(MacClipboard, ImageContentsReadAsEmptyText)
{
    pb::PutImage({0x89, 'P', 'N', 'G'});
    int r = -9;
    EXPECT_EQ(get(CLIPBOARD_TARGET_CLIPBOARD, &r), "");
    EXPECT_EQ(r, CLIPBOARD_SUCCESS);
}

TEST_F(MacClipboard, NonTextRequestsFailAndLeaveThePasteboard)
{
    pb::PutText("kept");
    changed();
    long count = pb::Read().changeCount;
    clipboard_access_params image_params = text_params;
    image_params.type = CLIPBOARD_DATA_IMAGE;
    struct Case {
        clipboard_access_params params;
        clipboard_data data;
    } cases[] = {{image_params, {.type = CLIPBOARD_DATA_TEXT, .text = (char *)"x"}},
                 {text_params, {.type = CLIPBOARD_DATA_IMAGE, .text = (char *)"x"}},
                 {text_params, {.type = CLIPBOARD_DATA_TEXT, .text = nullptr}}};
    for (const Case &c : cases)
        EXPECT_EQ(set(c.params, c.data), CLIPBOARD_FAILED);
    clipboard_data out = {};
    EXPECT_EQ(cl->backend->get_data(cl, &image_params, &out, nullptr), CLIPBOARD_FAILED);
    EXPECT_EQ(pb::Read().text, std::optional<std::string>("kept"));
    EXPECT_EQ(pb::Read().changeCount, count);
    EXPECT_FALSE(changed());
}

TEST_F(MacClipboard, RefusedWriteIsAFailure)
{
    pb::RefuseWrites(true);
    EXPECT_EQ(set(text_params, {.type = CLIPBOARD_DATA_TEXT, .text = (char *)"abc"}), CLIPBOARD_FAILED);
    EXPECT_EQ(qov_set_property_string(p.h, "clipboard/text", "abc"), QOV_ERROR_PROPERTY_ERROR);
    pb::RefuseWrites(false);
}

TEST_F(MacClipboard, PropertyReadsAndWritesThePasteboard)
{
    ASSERT_EQ(qov_set_property_string(p.h, "clipboard/text", "через свойство"), 0);
    EXPECT_EQ(pb::Read().text, std::optional<std::string>("через свойство"));
    pb::PutText("outside");
    char *v = qov_get_property_string(p.h, "clipboard/text");
    ASSERT_TRUE(v);
    EXPECT_STREQ(v, "outside");
    qov_free(v);
}

}  // namespace
