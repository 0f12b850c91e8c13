// The touch bar: its items made on request, the time labels and their
// width constraints, the slider before and after "duration", the play
// button's symbol and the commands its controls send.
#include <sim/touch_bar.h>

#include "osdep/mac/test/mac_support.h"
#include "osdep/mac/touch_bar.h"

namespace {

using namespace qv_mac;
using namespace qv_mac_test;
namespace tb = qrb::sim::touch_bar;

struct TouchBarItems : ::testing::Test {
    SystemReset reset;
    TouchBar bar{hub()};
    qv_input_ctx *ictx = qv_input_init(nullptr, nullptr);
    void SetUp() override
    {
        ASSERT_EQ(tb::Latest(), &bar);
        hub()->input->signal(ictx);
        tb::SetVisible(true);
    }
    void TearDown() override
    {
        hub()->input->signal(nullptr);
        ta_free(ictx);
    }
    template <typename T>
    T *show(const std::string &suffix)
    {
        tb::SetItemVisible(touchBarItem(suffix), true);
        NS::CustomTouchBarItem *item = bar.itemForIdentifier(touchBarItem(suffix));
        return item ? dynamic_cast<T *>(item->view()) : nullptr;
    }
    void send(const char *name, std::optional<double> number)
    {
        bar.handle(Event{.name = name, .format = QOV_FORMAT_DOUBLE, .number = number});
    }
    std::string nextCommand()
    {
        qv_cmd *cmd = qv_input_read_cmd(ictx);
        std::string text = cmd && cmd->source_text ? cmd->source_text : "";
        qv_cmd_free(cmd);
        return text;
    }
};

TEST_F(TouchBarItems, Layout)
{
    EXPECT_EQ(bar.customizationIdentifier(), touchBarCustomId());
    ASSERT_EQ(bar.defaultItemIdentifiers().size(), 4u);
    EXPECT_EQ(bar.defaultItemIdentifiers()[3], touchBarItem(".seekbar"));
    EXPECT_EQ(bar.customizationAllowedItemIdentifiers().size(), 10u);
    EXPECT_EQ(tb::RequestItem(touchBarCustomId() + ".nothing"), nullptr);
    NS::CustomTouchBarItem *item = tb::RequestItem(touchBarItem(".cycleSubtitle"));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->customizationLabel(), "Cycle Subtitle");
}

TEST_F(TouchBarItems, TimeLabelsAndSlider)
{
    auto *slider = show<NS::Slider>(".seekbar");
    auto *current = show<NS::TextField>(".currentPosition");
    auto *left = show<NS::TextField>(".timeLeft");
    ASSERT_TRUE(slider && current && left);
    // Before "duration" the slider is off at 0 and no time is left.
    send("time-pos", 3);
    EXPECT_FALSE(slider->isEnabled());
    EXPECT_EQ(slider->doubleValue(), 0);
    EXPECT_EQ(left->stringValue(), "");
    EXPECT_EQ(current->stringValue(), "0:03");

    send("duration", 3725);
    send("time-pos", 65.9);
    EXPECT_EQ(current->stringValue(), "1:05");
    EXPECT_EQ(left->stringValue(), "-1:01:00");
    ASSERT_EQ(left->constraints().size(), 1u);
    // The width of "-0:00:00": five digits of 9 points, three marks of 6.
    EXPECT_EQ(left->constraints()[0]->constant(), 63);
    EXPECT_EQ(left->constraints()[0]->multiplier(), 1.1);
    EXPECT_TRUE(slider->isEnabled());
    EXPECT_NEAR(slider->doubleValue(), 65.9 / 3725 * 100, 1e-9);
    // A drag is not overwritten.
    slider->setHighlighted(true);
    send("time-pos", 700);
    EXPECT_NEAR(slider->doubleValue(), 65.9 / 3725 * 100, 1e-9);
    slider->setHighlighted(false);
    // The end of the file clears both.
    bar.handle(Event{.name = "QOV_EVENT_END_FILE"});
    EXPECT_FALSE(slider->isEnabled());
    EXPECT_EQ(left->stringValue(), "");
    EXPECT_EQ(current->stringValue(), "0:00");
}

TEST_F(TouchBarItems, TimeTexts)
{
    struct Case {
        double seconds;
        const char *text;
    } cases[] = {{0, "0:00"}, {59, "0:59"}, {65, "1:05"}, {3599, "59:59"}, {3600, "1:00:00"}, {3725, "1:02:05"}};
    for (const Case &c : cases)
        EXPECT_EQ(TouchBar::format(c.seconds), c.text) << c.seconds;
}

TEST_F(TouchBarItems, PlayButtonAndCommands)
{
    auto *play = show<NS::Button>(".play");
    ASSERT_TRUE(play);
    bar.handle(Event{.name = "pause", .format = QOV_FORMAT_FLAG, .boolean = true});
    EXPECT_EQ(NS::nameOfImage(play->image()), NS::ImageNameTouchBarPlayTemplate);
    bar.handle(Event{.name = "pause", .format = QOV_FORMAT_FLAG, .boolean = false});
    EXPECT_EQ(NS::nameOfImage(play->image()), NS::ImageNameTouchBarPauseTemplate);
    play->performAction();
    EXPECT_EQ(nextCommand(), "cycle pause");
    show<NS::Button>(".previousChapter")->performAction();
    EXPECT_EQ(nextCommand(), "add chapter -1");
    auto *slider = show<NS::Slider>(".seekbar");
    slider->setDoubleValue(25);
    slider->performAction();
    EXPECT_EQ(nextCommand(), "seek 25.000000 absolute-percent");
    // A button of no item sends nothing.
    NS::Button *stray = NS::Button::create(nullptr, [&](NS::Control *c) { bar.buttonAction(c); });
    stray->performAction();
    stray->release();
    EXPECT_EQ(nextCommand(), "");
}

TEST_F(TouchBarItems, ItemsNeverAskedForAreNeverUpdated)
{
    send("duration", 100);
    send("time-pos", 50);
    EXPECT_EQ(bar.configs[touchBarItem(".seekbar")].item, nullptr);
    // Made later, an item shows the state when it becomes visible.
    auto *slider = show<NS::Slider>(".seekbar");
    ASSERT_TRUE(slider);
    EXPECT_NEAR(slider->doubleValue(), 50, 1e-9);
}

}  // namespace
