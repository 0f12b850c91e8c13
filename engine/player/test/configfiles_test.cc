// Configuration files of the configuration directory, the automatic
// profiles by protocol and extension, and the per-file configuration files,
// on a temporary configuration directory and media folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "options/m_config_frontend.h"
#include "player/client_internal.h"
#include "player/configfiles.h"
#include "player/core.h"
#include "player/test/client_support.h"
#include "test/support/temp_dir.h"

namespace {

using namespace qov_client_test;

struct ConfigPlayer {
    qov_test::TempDir tmp;
    std::string home = tmp / "home";
    qov_handle *h = nullptr;
    QVContext *ctx = nullptr;

    using Options = std::vector<std::pair<const char *, const char *>>;
    explicit ConfigPlayer(Options options = {{"config", "yes"}})
    {
        std::filesystem::create_directories(home);
        tmp.write("home/qov.conf", "osd-duration=777\n[extension.mkv]\nosd-msg1=mkv\n"
                                   "[protocol.memory]\nosd-msg2=memory\n");
        tmp.write("home/encoding-profiles.conf", "[encoding]\nosd-msg3=enc\n");
        setenv("QOV_HOME", home.c_str(), 1);
        h = qov_create();
        for (const auto &[name, value] : options)
            qov_set_option_string(h, name, value);
        qov_initialize(h);
        unsetenv("QOV_HOME");
        ctx = h->qvctx;
        qov_request_log_messages(h, "v");
    }
    ~ConfigPlayer() { qov_terminate_destroy(h); }

    void parse()
    {
        qv_core_lock(ctx);
        qv_parse_cfgfiles(ctx);
        qv_core_unlock(ctx);
    }
    void auto_profiles(const std::string &file)
    {
        qv_core_lock(ctx);
        qv_load_auto_profiles(ctx, file.c_str());
        qv_core_unlock(ctx);
    }
    void restore()
    {
        qv_core_lock(ctx);
        m_config_restore_backups(ctx->option_config);
        qv_core_unlock(ctx);
    }
    std::string get(const char *name)
    {
        char *s = qov_get_property_string(h, name);
        std::string r = s ? s : "";
        qov_free(s);
        return r;
    }
};

TEST(ConfigFiles, StartupFilesSetOptionsAndDefineProfiles)
{
    ConfigPlayer p;
    p.parse();
    EXPECT_EQ(p.get("osd-duration"), "777");
    EXPECT_EQ(p.get("osd-msg3"), "") << "a profile is not applied by reading it";
}

TEST(ConfigFiles, EmbeddedPlayerReadsNoneUnlessAsked)
{
    ConfigPlayer p(ConfigPlayer::Options{});
    p.parse();
    EXPECT_EQ(p.get("osd-duration"), "1000");
    p.auto_profiles("/media/movie.mkv");
    EXPECT_EQ(p.get("osd-msg1"), "");
}

TEST(ConfigFiles, InitializeReadsThemOnlyWhenAsked)
{
    // The embedded player's default is "config=no"; no explicit parse here.
    const struct {
        ConfigPlayer::Options options;
        const char *osd_duration;
    } cases[] = {{{{"config", "yes"}}, "777"}, {{}, "1000"}};
    for (const auto &c : cases) {
        ConfigPlayer p(c.options);
        EXPECT_EQ(p.get("osd-duration"), c.osd_duration);
    }
}

// The built-in profile for fast software scaling exists in every player.
TEST(ConfigFiles, BuiltInSoftwareScalingProfile)
{
    ConfigPlayer plain(ConfigPlayer::Options{});
    EXPECT_NE(plain.get("sws-scaler"), "bilinear");
    EXPECT_EQ(plain.get("sws-fast"), "no");
    ConfigPlayer p(ConfigPlayer::Options{{"profile", "sw-fast"}});
    EXPECT_EQ(p.get("sws-scaler"), "bilinear");
    EXPECT_EQ(p.get("sws-fast"), "yes");
}

TEST(ConfigFiles, AutoProfilesApplyPerFileAndAreUndone)
{
    ConfigPlayer p;
    p.parse();
    struct Case {
        const char *file, *msg1, *msg2;
    } cases[] = {
        {"/media/movie.mkv", "mkv", ""},
        {"memory://movie.mkv", "mkv", "memory"},
        {"/media/movie.mp4", "", ""},
        {"/media/noext", "", ""},
    };
    for (const Case &c : cases) {
        p.auto_profiles(c.file);
        EXPECT_EQ(p.get("osd-msg1"), c.msg1) << c.file;
        EXPECT_EQ(p.get("osd-msg2"), c.msg2) << c.file;
        p.restore();
        EXPECT_EQ(p.get("osd-msg1"), "") << c.file;
    }
    p.auto_profiles("/media/movie.mkv");
    EXPECT_TRUE(wait_log(p.h, "Auto-loading profile 'extension.mkv'"));
}

TEST(ConfigFiles, FileDirectoryAndOwnConfigurationFiles)
{
    ConfigPlayer p(ConfigPlayer::Options{{"config", "yes"}, {"use-filedir-conf", "yes"}});
    std::filesystem::create_directories(p.tmp / "media");
    p.tmp.write("media/qov.conf", "osd-msg1=dir\nosd-msg2=dir\n");
    p.tmp.write("media/a.mkv.conf", "osd-msg2=own\n");
    p.tmp.write("home/b.mkv.conf", "osd-msg3=home\n");
    p.auto_profiles(p.tmp / "media/a.mkv");
    EXPECT_EQ(p.get("osd-msg1"), "dir");
    EXPECT_EQ(p.get("osd-msg2"), "own");
    EXPECT_EQ(p.get("osd-msg3"), "");
    p.restore();
    // Without its own file, the configuration directory's one is used.
    p.auto_profiles(p.tmp / "media/b.mkv");
    EXPECT_EQ(p.get("osd-msg2"), "dir");
    EXPECT_EQ(p.get("osd-msg3"), "home");
    p.restore();
    EXPECT_EQ(p.get("osd-msg3"), "");
    p.auto_profiles(std::string(600, 'x') + ".mkv");
    EXPECT_TRUE(wait_log(p.h, "Filename is too long, can not load file or directory specific config files"));
}

}  // namespace
