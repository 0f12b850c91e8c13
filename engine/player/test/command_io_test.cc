// The handlers of the input, profile, configuration, script and resume
// file rows, run on commands parsed from text against the command table.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "input/cmd.h"
#include "input/input.h"
#include "misc/node.h"
#include "player/client_internal.h"
#include "player/command.h"
#include "player/command_io_handlers.h"
#include "player/core.h"
#include "player/resume.h"
#include "player/test/client_support.h"
#include "player/test/play_support.h"
#include "player/test/sw_render_target.h"
#include "qov/render.h"
#include "test/support/temp_dir.h"

namespace {

using namespace qov_client_test;

struct Runner {
    Player p;
    QVContext *ctx = p.h->qvctx;

    // Runs the handler on the parsed text as the command runner does; its
    // success, and the result's "client_id" when it has one.
    bool run(void (*handler)(qv_cmd_ctx *), const std::string &text, int64_t *client_id = nullptr)
    {
        qv_cmd *cmd = qv_input_parse_cmd_str(ctx->log, bstr0(text.c_str()), "test");
        EXPECT_NE(cmd, nullptr) << text;
        if (!cmd)
            return false;
        cmd->sender = ta_xstrdup(cmd, "tester");
        qv_cmd_ctx c = {};
        c.qvctx = ctx;
        c.cmd = cmd;
        c.args = cmd->args;
        c.num_args = cmd->nargs;
        c.priv = cmd->def->priv;
        c.success = true;
        qv_core_lock(ctx);
        handler(&c);
        qv_core_unlock(ctx);
        if (client_id && c.result.format == QOV_FORMAT_NODE_MAP)
            *client_id = node_map_get(&c.result, "client_id")->u.int64;
        qov_free_node_contents(&c.result);
        qv_cmd_free(cmd);
        return c.success;
    }
    Runner() { qov_request_log_messages(p.h, "info"); }
    // Whether the core ran the command a key produced, which prints the text.
    bool printed(const char *text) { return wait_log(p.h, text); }
};

// Waits until the core has taken the pointer to (x, y) with the hover
// state; whether it got there.
bool pointer_reaches(qov_handle *h, int64_t x, int64_t y, bool hover)
{
    for (int wait = 0; wait < 250; wait++) {
        qov_node pos = {};
        bool there = false;
        if (qov_get_property(h, "mouse-pos", QOV_FORMAT_NODE, &pos) == 0 && pos.format == QOV_FORMAT_NODE_MAP)
            there = node_map_get(&pos, "x")->u.int64 == x && node_map_get(&pos, "y")->u.int64 == y &&
                    node_map_get(&pos, "hover")->u.flag == hover;
        qov_free_node_contents(&pos);
        if (there)
            return true;
        usleep(20000);
    }
    return false;
}

TEST(CommandIo, BindingsSectionsAndKeys)
{
    Runner r;
    EXPECT_TRUE(r.run(cmd_key_bind, "keybind x \"print-text bound\""));
    EXPECT_FALSE(r.run(cmd_key_bind, "keybind NOKEYNAME ignore"));
    EXPECT_TRUE(r.run(cmd_key, "keypress x"));
    EXPECT_TRUE(r.printed("bound"));
    EXPECT_FALSE(r.run(cmd_key, "keypress NOKEYNAME"));
    // A defined section wins while enabled exclusively, and is the sender's.
    EXPECT_TRUE(r.run(cmd_define_input_section, "define-section s \"x print-text sect\" force"));
    EXPECT_TRUE(r.run(cmd_enable_input_section, "enable-section s exclusive"));
    EXPECT_TRUE(r.run(cmd_key, "keydown x"));
    EXPECT_TRUE(r.run(cmd_key, "keyup"));
    EXPECT_TRUE(r.printed("sect"));
    EXPECT_TRUE(r.run(cmd_disable_input_section, "disable-section s"));
    EXPECT_TRUE(r.run(cmd_key, "keypress x"));
    EXPECT_TRUE(r.printed("bound"));
    qv_input_remove_sections_by_owner(r.ctx->input, (char *)"tester");
}

// Without a video output the pointer only moves; clicks and double clicks
// go through the bindings; out-of-range buttons fail with their message.
TEST(CommandIo, MouseMovesThePointerAndClicks)
{
    Runner r;
    EXPECT_TRUE(r.run(cmd_key_bind, "keybind MBTN_LEFT \"print-text left-click\""));
    EXPECT_TRUE(r.run(cmd_key_bind, "keybind MBTN_RIGHT_DBL \"print-text right-double\""));
    EXPECT_TRUE(r.run(cmd_key_bind, "keybind MBTN_FORWARD \"print-text forward-click\""));
    EXPECT_TRUE(r.run(cmd_mouse, "mouse 12 34"));
    EXPECT_TRUE(pointer_reaches(r.p.h, 12, 34, false));
    const std::pair<const char *, const char *> clicks[] = {
        {"mouse 5 6 0", "left-click"}, {"mouse 5 6 2 double", "right-double"}, {"mouse 5 6 8 single", "forward-click"}};
    for (auto [text, printed] : clicks) {
        EXPECT_TRUE(r.run(cmd_mouse, text)) << text;
        EXPECT_TRUE(r.printed(printed)) << text;
    }
    qov_request_log_messages(r.p.h, "error");
    const std::pair<const char *, const char *> refused[] = {
        {"mouse 5 6 20", "20 is not a valid mouse button number."},
        {"mouse 5 6 -2", "-2 is not a valid mouse button number."},
        {"mouse 5 6 3 double", "3 is not a valid mouse button for double-clicks."},
    };
    for (auto [text, message] : refused) {
        EXPECT_FALSE(r.run(cmd_mouse, text)) << text;
        EXPECT_TRUE(r.printed(message)) << text;
    }
}

// With a configured video output whose OSD size is known (a software
// render context draws the OSD at 160x96), moving the pointer into or out
// of the picture first enters or leaves it.
TEST(CommandIo, MouseEntersAndLeavesTheVideo)
{
    Runner r;
    qov_test::TempDir tmp;
    std::string clip = qov_play_test::av_mp4(tmp.path);
    ASSERT_FALSE(clip.empty());
    for (auto [name, value] : {std::pair{"vo", "libqov"}, {"ao", "null"}, {"pause", "yes"}, {"keep-open", "yes"}})
        qov_set_property_string(r.p.h, name, value);
    EXPECT_TRUE(r.run(cmd_key_bind, "keybind MOUSE_ENTER \"print-text pointer-entered\""));
    EXPECT_TRUE(r.run(cmd_key_bind, "keybind MOUSE_LEAVE \"print-text pointer-left\""));
    qov_render_context *rc = nullptr;
    qov_render_param create[] = {{QOV_RENDER_PARAM_API_TYPE, (void *)QOV_RENDER_API_TYPE_SW},
                                 {QOV_RENDER_PARAM_INVALID, nullptr}};
    ASSERT_EQ(qov_render_context_create(&rc, r.p.h, create), 0);
    const char *load[] = {"loadfile", clip.c_str(), nullptr};
    ASSERT_EQ(qov_command(r.p.h, load), 0);
    SwRenderTarget target(160, 96);
    bool drawn = false;
    for (int wait = 0; wait < 250 && !drawn; wait++) {
        drawn = (qov_render_context_update(rc) & QOV_RENDER_UPDATE_FRAME) && qov_render_context_render(rc, target.params) == 0;
        usleep(20000);
    }
    ASSERT_TRUE(drawn);
    const struct {
        const char *text;
        int x, y;
        bool hover;
        const char *printed;
    } moves[] = {
        {"mouse 20 20", 20, 20, true, "pointer-entered"},
        {"mouse 159 95", 159, 95, true, nullptr},
        {"mouse 160 20", 160, 20, false, "pointer-left"},
        {"mouse 30 -1", 30, -1, false, nullptr},
        {"mouse 0 0", 0, 0, true, "pointer-entered"},
    };
    for (const auto &m : moves) {
        EXPECT_TRUE(r.run(cmd_mouse, m.text)) << m.text;
        if (m.printed) {
            EXPECT_TRUE(r.printed(m.printed)) << m.text;
        }
        EXPECT_TRUE(pointer_reaches(r.p.h, m.x, m.y, m.hover)) << m.text;
    }
    qov_render_context_free(rc);
}

TEST(CommandIo, ProfilesConfigurationAndInputFiles)
{
    Runner r;
    qov_test::TempDir tmp;
    std::string conf = tmp.write("extra.conf", "osd-duration=321\n[loud]\nosd-msg1=loud\n");
    std::string input = tmp.write("input.conf", "y print-text why\n");
    EXPECT_TRUE(r.run(cmd_load_config_file, "load-config-file " + conf));
    EXPECT_FALSE(r.run(cmd_load_config_file, "load-config-file " + tmp / "missing.conf"));
    EXPECT_TRUE(r.run(cmd_apply_profile, "apply-profile loud"));
    char *msg = qov_get_property_string(r.p.h, "osd-msg1");
    EXPECT_STREQ(msg, "loud");
    qov_free(msg);
    EXPECT_FALSE(r.run(cmd_apply_profile, "apply-profile nonesuch"));
    EXPECT_TRUE(r.run(cmd_load_input_conf, "load-input-conf " + input));
    EXPECT_FALSE(r.run(cmd_load_input_conf, "load-input-conf " + tmp / "missing.conf"));
    EXPECT_TRUE(r.run(cmd_key, "keypress y"));
    EXPECT_TRUE(r.printed("why"));
}

TEST(CommandIo, ScriptsAndResumeFiles)
{
    Runner r;
    qov_test::TempDir tmp;
    int64_t id = 0;
    EXPECT_FALSE(r.run(cmd_load_script, "load-script " + tmp.write("a.lua", "")));
    std::string script = tmp.write("nothing.run", "#!/bin/sh\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    EXPECT_TRUE(r.run(cmd_load_script, "load-script " + script, &id));
    EXPECT_GT(id, 0);

    qov_set_property_string(r.p.h, "watch-later-dir", (tmp / "wl").c_str());
    std::filesystem::create_directory(tmp / "wl");
    std::string file = tmp.write("m.mkv", "x");
    char *conffile = qv_get_playback_resume_config_filename(nullptr, r.ctx, file.c_str());
    tmp.write("wl/" + std::filesystem::path(conffile).filename().string(), "start=1\n");
    EXPECT_TRUE(std::filesystem::exists(conffile));
    EXPECT_TRUE(r.run(cmd_delete_watch_later_config, "delete-watch-later-config " + file));
    EXPECT_FALSE(std::filesystem::exists(conffile));
    ta_free(conffile);
}

// The command table's rows reach these handlers: through the client
// interface each command succeeds or fails as its handler decides.
TEST(CommandIo, ClientCommandsRunTheHandlers)
{
    Runner r;
    qov_test::TempDir tmp;
    std::string conf = tmp.write("p.conf", "[quiet]\nosd-msg2=quiet\n");
    std::string missing = tmp / "missing.conf";
    std::string lua = tmp.write("a.lua", "");
    struct Case {
        std::vector<const char *> args;
        bool ok;
    };
    const Case cases[] = {
        {{"load-config-file", conf.c_str()}, true},
        {{"load-config-file", missing.c_str()}, false},
        {{"apply-profile", "quiet"}, true},
        {{"apply-profile", "nonesuch"}, false},
        {{"load-input-conf", missing.c_str()}, false},
        {{"keybind", "z", "print-text zed"}, true},
        {{"keybind", "NOKEYNAME", "ignore"}, false},
        {{"define-section", "t", "w print-text tee"}, true},
        {{"enable-section", "t"}, true},
        {{"disable-section", "t"}, true},
        {{"keydown", "NOKEYNAME"}, false},
        {{"keyup"}, true},
        {{"keypress", "z"}, true},
        {{"load-script", lua.c_str()}, false},
    };
    for (const Case &c : cases) {
        std::vector<const char *> args = c.args;
        args.push_back(nullptr);
        EXPECT_EQ(qov_command(r.p.h, args.data()) >= 0, c.ok)
            << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "");
    }
    char *msg = qov_get_property_string(r.p.h, "osd-msg2");
    EXPECT_STREQ(msg, "quiet");
    qov_free(msg);
    EXPECT_TRUE(r.printed("zed"));
}

}  // namespace
