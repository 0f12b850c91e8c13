// The system services the engine's front end uses: preferred languages from
// the environment, the file browser's order, the unified log's format and
// type switches, the thumbnail generator and icon files.
#include <Foundation/NSLocale.hpp>
#include <QuickLookThumbnailing/QuickLookThumbnailing.hpp>
#include <gtest/gtest.h>
#include <sim/thumbnails.h>
#include <sim/unified_log.h>
#include <stdlib.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>

namespace {

TEST(FrontEndServices, PreferredLanguagesFromTheEnvironment)
{
    struct Case {
        const char *language, *lang;
        std::vector<std::string> want;
    } cases[] = {{"de_DE:en", "fr_FR.UTF-8", {"de-DE", "en"}}, {nullptr, "fr_FR.UTF-8@euro", {"fr-FR"}},
                 {"", "C", {}}, {nullptr, "POSIX", {}}, {nullptr, nullptr, {}}, {"ru::C", nullptr, {"ru"}}};
    for (const Case &c : cases) {
        c.language ? setenv("LANGUAGE", c.language, 1) : unsetenv("LANGUAGE");
        c.lang ? setenv("LANG", c.lang, 1) : unsetenv("LANG");
        EXPECT_EQ(NS::Locale::preferredLanguages(), c.want) << (c.language ? c.language : "-");
    }
    unsetenv("LANGUAGE");
    setenv("LANG", "C.UTF-8", 1);
}

TEST(FrontEndServices, FileBrowserOrder)
{
    struct Case {
        const char *a, *b;
        NS::ComparisonResult r;
    } cases[] = {{"a9.mkv", "a10.mkv", NS::OrderedAscending}, {"B.mkv", "a.mkv", NS::OrderedDescending},
                 {"x007", "x7", NS::OrderedSame},            {"a", "ab", NS::OrderedAscending},
                 {"2", "10", NS::OrderedAscending}};
    for (const Case &c : cases)
        EXPECT_EQ(NS::localizedStandardCompare(c.a, c.b), c.r) << c.a << " " << c.b;
}

TEST(FrontEndServices, UnifiedLogFormatsAndTypes)
{
    namespace ul = qrb::sim::unified_log;
    os_log_t log = os_log_create("org.example", "test");
    EXPECT_EQ(log, os_log_create("org.example", "test"));
    ul::StartCapture();
    os_log_with_type(log, OS_LOG_TYPE_ERROR, "%{public}s and %d", "text", 7);
    os_log_with_type(log, OS_LOG_TYPE_DEBUG, "%{public}s", "dropped");
    ul::SetTypeEnabled(OS_LOG_TYPE_DEBUG, true);
    EXPECT_TRUE(os_log_type_enabled(log, OS_LOG_TYPE_DEBUG));
    os_log_with_type(log, OS_LOG_TYPE_DEBUG, "%{public}s", "kept");
    std::vector<ul::Entry> entries = ul::Captured();
    ul::Reset();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].message, "text and 7");
    EXPECT_EQ(entries[0].subsystem, "org.example");
    EXPECT_EQ(entries[1].message, "kept");
    EXPECT_FALSE(os_log_type_enabled(log, OS_LOG_TYPE_DEBUG));
}

TEST(FrontEndServices, ThumbnailsOfMissingAndUnreadableFiles)
{
    struct Result {
        std::mutex m;
        std::condition_variable cv;
        bool done = false, error = false;
        int type = -1;
    };
    auto ask = [](const std::string &path) {
        auto r = std::make_shared<Result>();
        QL::ThumbnailGenerator::sharedGenerator()->generateBestRepresentation(
            {.path = path, .size = {100, 100}}, [r](QL::ThumbnailRepresentation *rep, NS::Error *err) {
                std::lock_guard l(r->m);
                r->done = true;
                r->error = err != nullptr;
                r->type = rep ? int(rep->type()) : -1;
                r->cv.notify_all();
            });
        std::unique_lock l(r->m);
        r->cv.wait(l, [&] { return r->done; });
        return std::make_pair(r->error, r->type);
    };
    EXPECT_EQ(ask("/nonexistent/file"), std::make_pair(true, -1));
    // A file that is no picture gives the type's icon.
    char tmpl[] = "/tmp/qrb-thumb-XXXXXX";
    int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "not a picture", 13), 13);
    close(fd);
    EXPECT_EQ(ask(tmpl), std::make_pair(false, int(QL::ThumbnailRepresentationTypeIcon)));
    qrb::sim::thumbnails::FailRequests(true);
    EXPECT_EQ(ask(tmpl), std::make_pair(true, -1));
    qrb::sim::thumbnails::FailRequests(false);
    unlink(tmpl);
    qrb::sim::thumbnails::WaitIdle();
}

}  // namespace
