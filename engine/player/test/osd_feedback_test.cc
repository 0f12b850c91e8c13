// On-screen feedback on a player context that plays nothing: OSD messages
// and their expiry, the terminal progress bar, the property display table,
// the property commands and the option side-effect queue.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "input/cmd.h"
#include "options/m_config_frontend.h"
#include "options/m_config_profiles.h"
#include "options/m_option.h"
#include "options/m_property.h"
#include "options/options.h"
#include "options/parse_configfile.h"
#include "osdep/timer.h"
#include "player/command.h"
#include "player/core.h"
#include "player/option_effects.h"
#include "player/play.h"
#include "player/osd_feedback.h"
#include "player/property_commands.h"
#include "ta/ta.h"

namespace {

using Early = std::vector<std::pair<const char *, const char *>>;

// A player context without a core thread or clients, with the option
// change callback installed as at initialisation; commands run on the
// test's thread.
struct Context {
    QVContext *q = qv_create();
    // Options given here are set before initialisation, as on a command line.
    explicit Context(const Early &early = Early())
    {
        for (auto &o : early)
            q && set(o.first, o.second);
        if (!q)
            return;
        q->option_config->option_change_callback = qv_option_change_callback;
        q->option_config->option_change_callback_ctx = q;
        initialized = true;
    }
    ~Context()
    {
        if (q)
            qv_destroy(q);
    }
    bool initialized = false;

    bool set(const char *name, const char *value)
    {
        return m_config_set_option_cli(q->option_config, bstr0(name), bstr0(value), 0) >= 0;
    }
    std::string get(const char *name)
    {
        char *s = nullptr;
        if (qv_property_do(name, PROP_ACTION_GET_STRING, &s, q) <= 0)
            return "<error>";
        std::string r = s;
        ta_free(s);
        return r;
    }
    // Runs a command text with the key state, wheel scale and units given.
    bool run(const char *text, unsigned key_state = 0, double scale = 1, int units = 1)
    {
        qv_cmd *cmd = qv_input_parse_cmd_str(q->log, bstr0(text), "test");
        if (!cmd)
            return false;
        cmd->key_state |= key_state;
        cmd->scale = scale;
        cmd->scale_units = units;
        bool ok = false;
        run_command(q, cmd, nullptr, [](qv_cmd_ctx *c) { *(bool *)c->on_completion_priv = c->success; }, &ok);
        return ok;
    }
    std::string osd_msg() { return q->osd_msg_text ? q->osd_msg_text : ""; }
    void clear_msg() { TA_FREEP(&q->osd_msg_text); }
};

TEST(OsdFeedback, MessagesFollowTheOsdLevelAndExpire)
{
    Context c;
    ASSERT_TRUE(c.initialized);
    QVContext *q = c.q;
    EXPECT_TRUE(set_osd_msg(q, 1, 0, "gone %d", 1));
    EXPECT_EQ(c.osd_msg(), "gone 1");
    update_osd_msg(q);
    EXPECT_EQ(c.osd_msg(), "") << "a message of duration 0 is gone at the next update";

    EXPECT_TRUE(set_osd_msg(q, 1, 60000, "stays"));
    update_osd_msg(q);
    EXPECT_EQ(c.osd_msg(), "stays");
    EXPECT_GT(q->osd_msg_visible, qv_time_sec());

    // A message the update itself posts (seek information) gets its expiry
    // at the update it forces.
    c.clear_msg();
    q->add_osd_seek_info = OSD_SEEK_INFO_CHAPTER_TEXT;
    qv_osd_force_update(q);
    update_osd_msg(q);
    EXPECT_EQ(c.osd_msg().rfind("Chapter: ", 0), 0u) << c.osd_msg();
    EXPECT_TRUE(q->osd_force_update);
    update_osd_msg(q);
    EXPECT_GT(q->osd_msg_visible, 0);

    ASSERT_TRUE(c.set("osd-level", "0"));
    c.clear_msg();
    EXPECT_FALSE(set_osd_msg(q, 1, 1000, "hidden"));
    EXPECT_EQ(c.osd_msg(), "");
    EXPECT_TRUE(set_osd_msg(q, 0, 1000, "level 0"));
    EXPECT_EQ(c.osd_msg(), "level 0");
}

TEST(OsdFeedback, TerminalBarFillsTheWidth)
{
    struct Case {
        const char *chars;
        int width;
        double pos;
        std::string want;
    } cases[] = {
        {"[-+-]", 83, 0.5, "\r[" + std::string(40, '-') + "+" + std::string(40, '-') + "]"},
        {"[-+-]", 10, 0, "\r[+" + std::string(7, '-') + "]"},
        {"[-+-]", 10, 1, "\r[" + std::string(7, '-') + "+]"},
        {"[-+-]", 10, 2, "\r[" + std::string(7, '-') + "+]"},
        {"|\xe2\x96\x88\xe2\x97\x8f\xc2\xb7|", 7, 0.5, "\r|\xe2\x96\x88\xe2\x96\x88\xe2\x97\x8f\xc2\xb7\xc2\xb7|"},
    };
    for (const Case &t : cases) {
        char *bar = qv_term_osd_bar(nullptr, t.chars, t.width, t.pos);
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(std::string(bar), t.want) << t.chars << " " << t.width << " " << t.pos;
        ta_free(bar);
    }
    char *bar = qv_term_osd_bar(nullptr, "[-+-]", 83, 0.5);
    EXPECT_EQ(strlen(bar), 84u) << "carriage return and 83 characters";
    ta_free(bar);
    EXPECT_EQ(qv_term_osd_bar(nullptr, "[-+-]", 4, 0.5), nullptr) << "no bar below 5 columns";
}

TEST(OsdFeedback, PropertyDisplayTable)
{
    Context c;
    ASSERT_TRUE(c.initialized);
    struct Case {
        const char *property, *value, *shown;
    } cases[] = {
        {"loop-file", "inf", "Loop current file: inf"},
        {"loop-playlist", "no", "Loop playlist: no"},
        {"hr-seek", "yes", "hr-seek: yes"},
        {"mute", "yes", "Mute: yes"},
        {"deinterlace", "no", "Deinterlace: no"},
        {"sub-forced-events-only", "yes", "Forced sub only: yes"},
        {"taskbar-progress", "no", "Progress in taskbar: no"},
        {"ontop", "yes", "Stay on top: yes"},
        {"sub-visibility", "no", "Subtitles hidden"},
        {"secondary-sub-visibility", "no", "Secondary Subtitles hidden"},
        {"vf", "", "Video filters:\n(empty)"},
        {"af", "", "Audio filters:\n(empty)"},
        {"ab-loop-a", "1", "A-B loop start: 00:00:01"},
        {"ab-loop-b", "2", "A-B loop: 00:00:01 - 00:00:02"},
        {"ab-loop-count", "0", "ab-loop-count: 0"},
        {"osd-duration", "1200", "osd-duration: 1200"},
        {"pause", "yes", ""},
        {"fullscreen", "yes", ""},
    };
    for (const Case &t : cases) {
        c.clear_msg();
        ASSERT_TRUE(c.set(t.property, t.value)) << t.property;
        show_property_osd(c.q, t.property, OSD_MODE_AUTO);
        EXPECT_EQ(c.osd_msg(), t.shown) << t.property;
    }
    // A message mode shows even the rows that automatic mode leaves out.
    c.clear_msg();
    show_property_osd(c.q, "pause", OSD_MODE_MSG);
    EXPECT_EQ(c.osd_msg(), "pause: yes");
    // A-B loop disabled by its count.
    c.clear_msg();
    ASSERT_TRUE(c.set("ab-loop-count", "0"));
    show_property_osd(c.q, "ab-loop-b", OSD_MODE_AUTO);
    EXPECT_EQ(c.osd_msg(), "A-B loop: 00:00:01 - 00:00:02 (disabled)");
}

TEST(OsdFeedback, HwdecShowsAfterTheReconfiguration)
{
    Context c;
    ASSERT_TRUE(c.initialized);
    show_property_osd(c.q, "hwdec", OSD_MODE_AUTO);
    EXPECT_EQ(c.osd_msg(), "") << "the first change only records the mode";
    EXPECT_EQ(c.q->hwdec_osd_pending, OSD_MODE_AUTO);
    qv_notify(c.q, QOV_EVENT_VIDEO_RECONFIG, nullptr);
    EXPECT_EQ(c.osd_msg().rfind("Hardware decoding: ", 0), 0u) << c.osd_msg();
    EXPECT_EQ(c.q->hwdec_osd_pending, 0);
}

TEST(OsdFeedback, SeekInformationFromProperties)
{
    Context c;
    ASSERT_TRUE(c.initialized);
    show_property_osd(c.q, "chapter", OSD_MODE_AUTO);
    EXPECT_EQ(c.q->add_osd_seek_info, OSD_SEEK_INFO_BAR | OSD_SEEK_INFO_CHAPTER_TEXT);
    EXPECT_EQ(c.osd_msg(), "");
    c.q->add_osd_seek_info = 0;
    show_property_osd(c.q, "chapter", OSD_MODE_BAR);
    EXPECT_EQ(c.q->add_osd_seek_info, OSD_SEEK_INFO_BAR);
}

TEST(OsdFeedback, PropertyCommands)
{
    Context c;
    ASSERT_TRUE(c.initialized);
    // A choice property bound to a held key changes once; "repeatable" lets it repeat.
    ASSERT_TRUE(c.set("loop-playlist", "no"));
    EXPECT_TRUE(c.run("cycle loop-playlist"));
    std::string first = c.get("loop-playlist");
    EXPECT_NE(first, "no");
    EXPECT_TRUE(c.run("cycle loop-playlist", QV_CMD_KEY_REPEATED));
    EXPECT_EQ(c.get("loop-playlist"), first);
    EXPECT_TRUE(c.run("repeatable cycle loop-playlist", QV_CMD_KEY_REPEATED));
    EXPECT_NE(c.get("loop-playlist"), first);

    // A float step is one scaled step; an integer one takes whole units.
    ASSERT_TRUE(c.set("speed", "1"));
    EXPECT_TRUE(c.run("add speed 0.2", 0, 0.5));
    EXPECT_NEAR(c.q->opts->playback_speed, 1.1, 1e-9);
    ASSERT_TRUE(c.set("volume", "50"));
    EXPECT_TRUE(c.run("add volume 2", 0, 0.5));
    EXPECT_NEAR(c.q->opts->softvol_volume, 51, 1e-4) << "a wheel scale of 0.5 halves the step";
    ASSERT_TRUE(c.set("osd-duration", "1000"));
    EXPECT_TRUE(c.run("add osd-duration 10", 0, 1, 3));
    EXPECT_EQ(c.q->opts->osd_duration, 1030);
    EXPECT_TRUE(c.run("add osd-duration 10", 0, 1, 0));
    EXPECT_EQ(c.q->opts->osd_duration, 1030);
    EXPECT_TRUE(c.run("multiply speed 2"));
    EXPECT_NEAR(c.q->opts->playback_speed, 2.2, 1e-9);

    // cycle-values: an unlisted current value picks the first (reverse: the last).
    ASSERT_TRUE(c.set("osd-level", "3"));
    EXPECT_TRUE(c.run("cycle-values osd-duration 100 200 300"));
    EXPECT_EQ(c.q->opts->osd_duration, 100);
    EXPECT_TRUE(c.run("cycle-values osd-duration 100 200 300"));
    EXPECT_EQ(c.q->opts->osd_duration, 200);
    EXPECT_TRUE(c.run("cycle-values !reverse osd-duration 100 200 300"));
    EXPECT_EQ(c.q->opts->osd_duration, 100);
    EXPECT_TRUE(c.run("cycle-values !reverse osd-duration 100 200 300"));
    EXPECT_EQ(c.q->opts->osd_duration, 300);
    ASSERT_TRUE(c.set("osd-duration", "50"));
    EXPECT_TRUE(c.run("cycle-values !reverse osd-duration 100 200 300"));
    EXPECT_EQ(c.q->opts->osd_duration, 300);
    EXPECT_FALSE(c.run("cycle-values osd-duration"));
}

TEST(OsdFeedback, PropertyCommandFailures)
{
    Context c;
    ASSERT_TRUE(c.initialized);
    struct Case {
        const char *command, *message;
    } cases[] = {
        {"set no-such-property 1", "Unknown property: 'no-such-property'"},
        {"osd-msg set no-such-property 1", "Unknown property: 'no-such-property'"},
        {"no-osd set no-such-property 1", ""},
        {"set osd-level 9", "Failed to set property 'osd-level'"},
        {"cycle-values no-such-property a b", "Unknown property: 'no-such-property'"},
        {"change-list no-such-property append x", "Unknown option: 'no-such-property'"},
        {"change-list osd-level append x", "Unknown action: 'append'"},
        {"change-list vf append no-such-filter", "Failed setting option: 'vf'"},
        {"del no-such-property", "Unknown property: 'no-such-property'"},
    };
    for (const Case &t : cases) {
        c.clear_msg();
        EXPECT_FALSE(c.run(t.command)) << t.command;
        EXPECT_EQ(c.osd_msg(), t.message) << t.command;
    }
    EXPECT_EQ(c.q->opts->osd_level, 1) << "a failed set keeps the old value";
    c.clear_msg();
    EXPECT_TRUE(c.run("change-list input-commands append ignore"));
    EXPECT_EQ(c.get("input-commands"), "ignore");
}

TEST(OsdFeedback, FilterCommandsKeepTheOldListOnFailure)
{
    Context c;
    ASSERT_TRUE(c.initialized);
    EXPECT_TRUE(c.run("vf add scale=w=64:h=32"));
    std::string chain = c.get("vf");
    EXPECT_NE(chain, "");
    EXPECT_EQ(c.osd_msg().rfind("Video filters:\n", 0), 0u) << c.osd_msg();
    c.clear_msg();
    EXPECT_FALSE(c.run("vf add no-such-filter"));
    EXPECT_EQ(c.osd_msg(), "Changing filters failed!");
    EXPECT_EQ(c.get("vf"), chain);
    EXPECT_FALSE(c.run("vf no-such-operation x"));
    EXPECT_EQ(c.get("vf"), chain);
    EXPECT_TRUE(c.run("vf clr \"\""));
    EXPECT_EQ(c.get("vf"), "");
    EXPECT_FALSE(c.run("vf-command x y z")) << "no video chain";
}

TEST(OsdFeedback, TextCommands)
{
    Context c;
    ASSERT_TRUE(c.initialized);
    EXPECT_TRUE(c.run("show-text hello 5000 1"));
    EXPECT_EQ(c.osd_msg(), "hello");
    ASSERT_TRUE(c.set("osd-level", "0"));
    c.clear_msg();
    EXPECT_TRUE(c.run("show-text hidden 5000 1"));
    EXPECT_EQ(c.osd_msg(), "");
    ASSERT_TRUE(c.set("osd-level", "1"));
    c.q->add_osd_seek_info = 0;
    EXPECT_TRUE(c.run("show-progress"));
    EXPECT_EQ(c.q->add_osd_seek_info, OSD_SEEK_INFO_TEXT | OSD_SEEK_INFO_BAR);
    c.q->add_osd_seek_info = 0;
    EXPECT_TRUE(c.run("osd-bar show-progress"));
    EXPECT_EQ(c.q->add_osd_seek_info, OSD_SEEK_INFO_BAR);
}

TEST(OsdFeedback, ProfileChangesQueueOnceWithTheFinalValue)
{
    Context c;
    ASSERT_TRUE(c.initialized);
    QVContext *q = c.q;
    const char *conf = "[twice]\nvf=scale=w=10:h=10\nvf=scale=w=20:h=20\n"
                       "[same-flags]\nterm-osd=force\nterm-osd-bar=yes\n";
    ASSERT_GE(m_config_parse(q->option_config, "test", bstr0(conf), nullptr, 0), 0);
    q->num_option_callbacks = 0;
    ASSERT_EQ(m_config_set_profile(q->option_config, "twice", 0), 0);
    ASSERT_EQ(q->num_option_callbacks, 1);
    EXPECT_STREQ(q->option_callbacks[0].co->name, "vf");
    EXPECT_EQ(c.get("vf"), "scale=w=20:h=20");
    qv_run_queued_option_callbacks(q);
    EXPECT_EQ(q->num_option_callbacks, 0);
    EXPECT_EQ(c.get("vf"), "scale=w=20:h=20");

    ASSERT_EQ(m_config_set_profile(q->option_config, "same-flags", 0), 0);
    ASSERT_EQ(q->num_option_callbacks, 1) << "equal change flags keep one entry";
    EXPECT_STREQ(q->option_callbacks[0].co->name, "term-osd-bar");
    qv_run_queued_option_callbacks(q);
}

TEST(OsdFeedback, LoopAndInputCommandOptions)
{
    Context c;
    ASSERT_TRUE(c.initialized);
    EXPECT_TRUE(c.run("set loop-file 3"));
    EXPECT_EQ(c.q->remaining_file_loops, 3);
    EXPECT_TRUE(c.run("set ab-loop-count 2"));
    EXPECT_EQ(c.q->remaining_ab_loops, 2);

    // Changing the option queues its commands at once.
    ASSERT_TRUE(c.set("input-commands", "set osd-duration 4321"));
    qv_idle_input(c.q);
    EXPECT_EQ(c.q->opts->osd_duration, 4321);
}

TEST(OsdFeedback, InputCommandsRunOnceAtTheFirstIdleOrRestart)
{
    Context c(Early{{"input-commands", "add osd-duration 1"}});
    ASSERT_TRUE(c.initialized);
    int start = c.q->opts->osd_duration;
    qv_idle_input(c.q);
    EXPECT_EQ(c.q->opts->osd_duration, start) << "nothing before the first idle";
    qv_notify(c.q, QOV_EVENT_IDLE, nullptr);
    qv_idle_input(c.q);
    EXPECT_EQ(c.q->opts->osd_duration, start + 1);
    qv_notify(c.q, QOV_EVENT_PLAYBACK_RESTART, nullptr);
    qv_notify(c.q, QOV_EVENT_IDLE, nullptr);
    qv_idle_input(c.q);
    EXPECT_EQ(c.q->opts->osd_duration, start + 1) << "not again at the next restart or idle";
}

}  // namespace

namespace {

TEST(OsdFeedback, SeekCommandPrecisionAndUnknownLength)
{
    Context c;
    ASSERT_TRUE(c.initialized);
    QVContext *q = c.q;
    EXPECT_FALSE(c.run("seek 5")) << "nothing is playing";
    q->playback_initialized = true; // as during playback of a stream of unknown length
    struct Case {
        const char *command;
        bool ok;
        int precision;
    } cases[] = {
        // Keyframes in the flags and exact in the legacy argument set both
        // precision bits ("keyframes+exact" in one flags argument conflicts).
        {"seek 5 keyframes exact", true, SEEK_PREC_DEFAULT},
        {"seek 5 keyframes+exact", false, 0},
        {"seek 5 exact", true, SEEK_PREC_EXACT},
        {"seek 5 keyframes", true, SEEK_PREC_KEYFRAME},
        {"seek 5 relative keyframes", true, SEEK_PREC_KEYFRAME},
        {"seek 5 - exact", true, SEEK_PREC_EXACT},
        {"seek -10 absolute", false, 0},
    };
    for (const Case &t : cases) {
        q->seek = {};
        EXPECT_EQ(c.run(t.command), t.ok) << t.command;
        if (t.ok) {
            EXPECT_EQ(q->seek.precision, t.precision) << t.command;
            EXPECT_EQ(q->osd_function, OSD_FFW) << t.command;
        }
    }
    q->seek = {};
    q->playback_initialized = false;
}

}  // namespace
