// Resume files on a temporary tree: names from md5sum, redirects for the
// parent directories, the shared file of ignore-path, fixed-length values,
// the mtime check and the position loaded back as "start".
#include <gtest/gtest.h>
#include <fcntl.h>
#include <math.h>
#include <stdio.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "player/client_internal.h"
#include "player/core.h"
#include "player/test/client_support.h"
#include "player/playlist.h"
#include "player/resume.h"
#include "qrb_test/temp_dir.h"
#include "ta/ta.h"
#include "test/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The md5sum tool's digest of the text, in upper case.
std::string md5_upper(const std::string &text)
{
    std::string cmd = "printf '%s' '" + text + "' | md5sum";
    FILE *p = popen(cmd.c_str(), "r");
    char buf[64] = {};
    if (!p || !fgets(buf, sizeof(buf), p))
        return "";
    pclose(p);
    std::string s(buf, 32);
    for (char &c : s)
        c = (char)toupper((unsigned char)c);
    return s;
}

// A player with its resume directory in a temporary folder.
struct ResumePlayer {
    qov_test::TempDir tmp;
    std::string dir = tmp / "wl";
    qov_handle *h = qov_create();
    QVContext *ctx = h->qvctx;

    using Options = std::vector<std::pair<const char *, const char *>>;
    explicit ResumePlayer(Options options = {})
    {
        qov_set_option_string(h, "watch-later-dir", dir.c_str());
        for (const auto &[name, value] : options)
            qov_set_option_string(h, name, value);
        qov_initialize(h);
    }
    ~ResumePlayer() { qov_terminate_destroy(h); }

    std::string media(const std::string &rel)
    {
        fs::create_directories(fs::path(tmp / rel).parent_path());
        return tmp.write(rel, "media");
    }
    void write(const std::string &file, double pos)
    {
        playlist_entry *e = playlist_entry_new(file.c_str());
        qv_core_lock(ctx);
        qv_write_watch_later_conf(ctx, e, pos);
        qv_core_unlock(ctx);
        playlist_entry_unref(e);
    }
    bool load(const std::string &file)
    {
        qv_core_lock(ctx);
        bool r = qv_load_playback_resume(ctx, file.c_str());
        qv_core_unlock(ctx);
        return r;
    }
    // What the core thread reads runs under its lock.
    const char *resumed_entry(playlist *pl)
    {
        qv_core_lock(ctx);
        playlist_entry *e = qv_check_playlist_resume(ctx, pl);
        qv_core_unlock(ctx);
        return e ? e->filename : nullptr;
    }
    void erase(const std::string &file)
    {
        qv_core_lock(ctx);
        qv_delete_watch_later_conf(ctx, file.c_str());
        qv_core_unlock(ctx);
    }
    std::string resume_text(const std::string &key) { return qrb_test::read_file(dir + "/" + md5_upper(key)); }
    int files() { return (int)std::distance(fs::directory_iterator(dir), fs::directory_iterator()); }
};

TEST(Resume, NamesAndRedirectsOfTheParents)
{
    ResumePlayer p;
    std::string file = p.media("a/b/c.mkv");
    p.write(file, 12.5);
    EXPECT_EQ(p.resume_text(file), "start=12.500000\n");
    // Every parent directory but the root gets a redirect.
    std::vector<std::string> parents;
    for (fs::path d = fs::path(file).parent_path(); d != d.root_path(); d = d.parent_path())
        parents.push_back(d.string());
    for (const std::string &d : parents)
        EXPECT_EQ(p.resume_text(d), "# redirect entry\n") << d;
    EXPECT_FALSE(fs::exists(p.dir + "/" + md5_upper("/")));
    EXPECT_EQ(p.files(), 1 + (int)parents.size());

    // A playlist of the directory finds the file played last.
    playlist *pl = playlist_new(nullptr);
    playlist_append_file(pl, (p.tmp / "other").c_str());
    playlist_append_file(pl, (p.tmp / "a").c_str());
    EXPECT_STREQ(p.resumed_entry(pl), (p.tmp / "a").c_str());
    ta_free(pl);

    p.erase(file);
    EXPECT_EQ(p.files(), 0);
}

TEST(Resume, IgnoredPathSharesOneFileWithoutRedirects)
{
    ResumePlayer p(ResumePlayer::Options{{"ignore-path-in-watch-later-config", "yes"},
                                         {"write-filename-in-watch-later-config", "yes"}});
    p.write(p.media("x/c.mkv"), 1);
    p.write(p.media("y/c.mkv"), 2);
    EXPECT_EQ(p.files(), 1);
    EXPECT_EQ(p.resume_text("c.mkv"), "# c.mkv\nstart=2.000000\n");
}

TEST(Resume, ValuesNeedingQuotesUseTheLengthForm)
{
    ResumePlayer p(ResumePlayer::Options{{"watch-later-options", "start,osd-msg1,osd-msg2,osd-msg3"}});
    qov_set_property_string(p.h, "osd-msg1", "a b");
    qov_set_property_string(p.h, "osd-msg2", "plain");
    qov_set_property_string(p.h, "osd-msg3", "%x");
    std::string file = p.media("m.mkv");
    p.write(file, NAN);
    EXPECT_EQ(p.resume_text(file), "osd-msg1=%3%a b\nosd-msg2=plain\nosd-msg3=%2%%x\n");
    // Loading gives the values back, and the file's changes are undone with it.
    qov_set_property_string(p.h, "osd-msg1", "");
    ASSERT_TRUE(p.load(file));
    char *v = qov_get_property_string(p.h, "osd-msg1");
    EXPECT_STREQ(v, "a b");
    qov_free(v);
}

// An unknown position is reported whether or not "start" is saved.
TEST(Resume, UnknownPositionIsReportedWithAnyOptionList)
{
    for (const char *list : {"start,volume", "volume"}) {
        SCOPED_TRACE(list);
        ResumePlayer p(ResumePlayer::Options{{"watch-later-options", list}});
        qov_request_log_messages(p.h, "info");
        std::string file = p.media("n.mkv");
        p.write(file, NAN);
        EXPECT_TRUE(qov_client_test::wait_log(p.h, "Not seekable, or time unknown - not saving position.", 1));
        EXPECT_EQ(p.resume_text(file), "");
    }
}

TEST(Resume, LoadingRestoresTheStartAndChecksTheMtime)
{
    ResumePlayer p(ResumePlayer::Options{{"resume-playback-check-mtime", "yes"}});
    std::string file = p.media("v.mkv");
    p.write(file, 42);
    ASSERT_TRUE(p.load(file));
    double start = 0;
    char *s = qov_get_property_string(p.h, "start");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(sscanf(s, "%lf", &start), 1) << s;
    EXPECT_NEAR(start, 42, 0.001);
    qov_free(s);

    // A touched file does not resume.
    struct timespec times[2] = {{.tv_sec = 0, .tv_nsec = UTIME_OMIT}, {.tv_sec = 1000000000, .tv_nsec = 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    EXPECT_FALSE(p.load(file));
    EXPECT_FALSE(p.load(p.tmp / "never-played.mkv"));
}

TEST(Resume, OffMeansNoLoadingAndUnwritableDirectoryOnlyWarns)
{
    ResumePlayer p(ResumePlayer::Options{{"resume-playback", "no"}});
    std::string file = p.media("v.mkv");
    p.write(file, 3);
    EXPECT_FALSE(p.load(file));

    ResumePlayer q;
    q.tmp.write("wl", "a regular file where the directory should be");
    q.write(q.media("w.mkv"), 3);
    EXPECT_TRUE(fs::is_regular_file(q.dir));
}

}  // namespace
