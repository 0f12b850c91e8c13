// External file discovery on temporary folders: the score table by
// fuzziness and language, ".idx" over ".sub", the cover-art whitelist, the
// order of the result and nothing for a URL.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "player/client_internal.h"
#include "player/core.h"
#include "player/external_files.h"
#include "test/support/temp_dir.h"

namespace {

struct Finder {
    qov_test::TempDir tmp;
    qov_handle *h = qov_create();
    QVContext *ctx = h->qvctx;

    Finder(std::vector<const char *> files, std::vector<std::pair<const char *, const char *>> options)
    {
        for (const char *f : files)
            tmp.write(f, "x");
        for (const auto &[name, value] : options)
            qov_set_option_string(h, name, value);
        qov_initialize(h);
    }
    ~Finder() { qov_terminate_destroy(h); }

    // Base names and priorities, in the order found.
    std::vector<std::pair<std::string, int>> find(const std::string &media)
    {
        std::vector<std::pair<std::string, int>> res;
        external_file_match *m = find_external_files(nullptr, ctx->global, media.c_str(), ctx->opts);
        for (external_file_match *e = m; e->priority; e++)
            res.push_back({e->fname + tmp.path.size() + 1, e->priority});
        ta_free(m);
        return res;
    }
};

using Found = std::vector<std::pair<std::string, int>>;

TEST(ExternalFiles, ScoresByFuzzinessAndLanguage)
{
    std::vector<const char *> files = {"movie.mkv", "movie.srt", "movie.en.srt", "other.srt", "notes.txt"};
    struct Case {
        const char *sub_auto, *slang;
        Found expected;
    } cases[] = {
        {"exact", "", {{"movie.srt", 32}, {"movie.en.srt", 16}}},
        {"fuzzy", "en", {{"movie.srt", 34}, {"movie.en.srt", 30}}},
        {"fuzzy", "de", {{"movie.srt", 34}, {"movie.en.srt", 22}}},
        {"all", "", {{"movie.srt", 35}, {"movie.en.srt", 23}, {"other.srt", 1}}},
        {"no", "", {}},
    };
    for (const Case &c : cases) {
        Finder f(files, {{"sub-auto", c.sub_auto}, {"slang", c.slang}});
        EXPECT_EQ(f.find(f.tmp / "movie.mkv"), c.expected) << c.sub_auto << " " << c.slang;
    }
}

TEST(ExternalFiles, IdxHidesItsSubAndCoverArtFollowsTheWhitelist)
{
    Finder f({"movie.mkv", "movie.idx", "movie.sub", "cover.jpg", "front.jpg", "back.jpg"}, {});
    EXPECT_EQ(f.find(f.tmp / "movie.mkv"), (Found{{"movie.idx", 32}, {"cover.jpg", 6}, {"front.jpg", 5}}));
}

TEST(ExternalFiles, SearchDirectoriesAndUrls)
{
    Finder f({"movie.mkv", "movie.mka"}, {{"audio-file-auto", "exact"}, {"sub-file-paths", "subs"}});
    std::filesystem::create_directory(f.tmp / "subs");
    f.tmp.write("subs/movie.ass", "x");
    EXPECT_EQ(f.find(f.tmp / "movie.mkv"), (Found{{"movie.mka", 32}, {"subs/movie.ass", 32}}));
    EXPECT_TRUE(f.find("http://example.invalid/movie.mkv").empty());
}

TEST(ExternalFiles, SubtitleExtensionsFollowTheOption)
{
    Finder f({}, {});
    qv_update_subtitle_exts(f.ctx->opts);
    EXPECT_TRUE(qv_might_be_subtitle_file("a/b.SRT"));
    EXPECT_FALSE(qv_might_be_subtitle_file("b.mkv"));
    EXPECT_FALSE(qv_might_be_subtitle_file("noext"));
}

}  // namespace
