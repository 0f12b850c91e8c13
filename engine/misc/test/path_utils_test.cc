#include "misc/path_utils.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "test/support/strings.h"
#include "test/support/temp_dir.h"

#include "misc/io_utils.h"

namespace {

using namespace qov_test;


// Sets an environment variable for one scope.
struct ScopedEnv {
    std::string name;
    std::string old;
    bool had;
    ScopedEnv(const char *n, const char *value) : name(n)
    {
        const char *o = getenv(n);
        had = o != nullptr;
        old = o ? o : "";
        if (value)
            setenv(n, value, 1);
        else
            unsetenv(n);
    }
    ~ScopedEnv()
    {
        if (had)
            setenv(name.c_str(), old.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

TEST(PathUtils, SplittingAndJoining)
{
    EXPECT_STREQ(qv_basename("/a/b.mkv"), "b.mkv");
    EXPECT_STREQ(qv_basename("name"), "name");
    EXPECT_STREQ(qv_basename("dir/"), "");
    EXPECT_EQ(S(qv_dirname("name")), ".");
    EXPECT_EQ(S(qv_dirname("/name")), "/");
    EXPECT_EQ(S(qv_dirname("a/b/c")), "a/b/");

    struct { const char *path; const char *ext; const char *root; } ext_cases[] = {
        {"movie.mkv", "mkv", "movie"}, {".hidden", nullptr, nullptr},
        {".hidden.txt", "txt", ".hidden"}, {"name.", nullptr, nullptr},
        {"dir.d/file", nullptr, nullptr}, {"a.b/c.d", "d", "a.b/c"}, {"plain", nullptr, nullptr},
    };
    for (auto &c : ext_cases) {
        bstr root = bstr0("untouched");
        char *ext = qv_splitext(c.path, &root);
        EXPECT_STREQ(ext, c.ext) << c.path;
        EXPECT_EQ(S(root), c.root ? c.root : "untouched") << c.path;
    }

    char trailing[] = "/a/b/";
    qv_path_strip_trailing_separator(trailing);
    EXPECT_STREQ(trailing, "/a/b");
    qv_path_strip_trailing_separator(trailing);
    EXPECT_STREQ(trailing, "/a/b");

    struct { const char *a, *b, *res; } joins[] = {
        {"", "name", "name"}, {nullptr, "name", "name"}, {"dir", "", "dir"},
        {"dir", "/abs/name", "/abs/name"}, {"dir/", "name", "dir/name"}, {"dir", "name", "dir/name"},
        {"/", "x", "/x"},
    };
    for (auto &j : joins)
        EXPECT_EQ(take(qv_path_join(nullptr, j.a, j.b)), j.res);
    EXPECT_EQ(take(qv_path_join_bstr(nullptr, bstr_splice(bstr0("dirXX"), 0, 3), bstr0("f"))),
              "dir/f");
    EXPECT_TRUE(qv_path_is_absolute(bstr0("/x")));
    EXPECT_FALSE(qv_path_is_absolute(bstr0("x/")));
    EXPECT_FALSE(qv_path_is_absolute(bstr{nullptr, 0}));
}

TEST(PathUtils, Urls)
{
    struct { const char *text; bool url; const char *proto; const char *rest; } cases[] = {
        {"http://host/x", true, "http", "host/x"}, {"a+b-c.d://x", true, "a+b-c.d", "x"},
        {"file:///tmp/a", true, "file", "/tmp/a"}, {"://x", false, "", ""},
        {"1http://x", false, "", ""}, {"my file://x", false, "", ""},
        {"/abs/path", false, "", ""}, {"c:\\x", false, "", ""}, {"x:/y://z", false, "", ""},
    };
    for (auto &c : cases) {
        EXPECT_EQ(qv_is_url(bstr0(c.text)), c.url) << c.text;
        bstr rest = {nullptr, 0};
        EXPECT_EQ(S(qv_split_proto(bstr0(c.text), &rest)), c.proto) << c.text;
        EXPECT_EQ(S(rest), c.rest) << c.text;
    }
}

TEST(PathUtils, NormalizeAndFileSystem)
{
    TempDir tmp;
    std::string real = tmp.path;
    char *resolved = realpath(real.c_str(), nullptr);
    real = resolved;
    free(resolved);
    qv_mkdirp((tmp / "x/y/z").c_str());
    EXPECT_TRUE(qv_path_isdir((tmp / "x/y/z").c_str()));
    EXPECT_TRUE(qv_path_exists((tmp / "x/y").c_str()));
    EXPECT_FALSE(qv_path_exists(nullptr));
    EXPECT_FALSE(qv_path_exists((tmp / "nope").c_str()));
    ASSERT_EQ(symlink((tmp / "x/y/z").c_str(), (tmp / "link").c_str()), 0);

    struct { std::string in, out; } cases[] = {
        {"//" + tmp.path + "/./x//y/.", tmp.path + "/x/y"},
        {"http://a/../b", "http://a/../b"},
        {"-", "-"},
        {"/", "/"},
        {"/./", "/"},
        // ".." is resolved by the file system, through the link.
        {tmp.path + "/link/..", real + "/x/y"},
        {tmp.path + "/missing/..", "<null>"},
    };
    for (auto &c : cases)
        EXPECT_EQ(take(qv_normalize_path(nullptr, c.in.c_str())), c.out) << c.in;
    EXPECT_EQ(qv_normalize_path(nullptr, nullptr), nullptr);

    ScopedEnv pwd("PWD", nullptr);
    char *cwd = qv_getcwd(nullptr);
    ASSERT_NE(cwd, nullptr);
    EXPECT_EQ(take(qv_normalize_path(nullptr, "rel/./file")), std::string(cwd) + "/rel/file");
    ta_free(cwd);
}

TEST(PathUtils, GetcwdTrustsPwdOnlyForTheSameDirectory)
{
    TempDir tmp;
    qv_mkdirp((tmp / "real").c_str());
    ASSERT_EQ(symlink((tmp / "real").c_str(), (tmp / "alias").c_str()), 0);
    char *start = getcwd(nullptr, 0);
    ASSERT_EQ(chdir((tmp / "real").c_str()), 0);
    char *actual = getcwd(nullptr, 0);
    std::string alias = tmp / "alias";

    struct { const char *pwd; std::string want; } cases[] = {
        {nullptr, actual},
        {"", actual},
        // A symbolic link to "." keeps the user's spelling.
        {alias.c_str(), alias},
        // A stale or wrong PWD is ignored.
        {tmp.path.c_str(), actual},
        {"/nonexistent/dir", actual},
        {"relative", actual},
    };
    for (auto &c : cases) {
        ScopedEnv env("PWD", c.pwd);
        EXPECT_EQ(take(qv_getcwd(nullptr)), c.want) << (c.pwd ? c.pwd : "(unset)");
    }
    {
        ScopedEnv env("PWD", tmp.path.c_str());
        EXPECT_EQ(take(qv_normalize_path(nullptr, "f")), std::string(actual) + "/f");
    }
    ASSERT_EQ(chdir(start), 0);
    free(actual);
    free(start);
}

TEST(PathUtils, LongWorkingDirectory)
{
    TempDir tmp;
    std::string deep = tmp.path;
    for (int i = 0; i < 12; i++)
        deep += "/a-rather-long-directory-name";
    qv_mkdirp(deep.c_str());
    char *start = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(deep.c_str()), 0);
    ScopedEnv env("PWD", nullptr);
    char *actual = getcwd(nullptr, 0);
    EXPECT_EQ(take(qv_getcwd(nullptr)), actual);
    ASSERT_EQ(chdir(start), 0);
    free(actual);
    free(start);
}

TEST(UniqueFiles, TemplateRules)
{
    TempDir tmp;
    std::string bad[] = {tmp / "noXs", tmp / "XXXXX", tmp / "fileXXXXXXsuffixX"};
    for (auto &t : bad) {
        std::string copy = t;
        errno = 0;
        EXPECT_EQ(qv_mkostemps(copy.data(), 0, 0), -1) << t;
        EXPECT_EQ(errno, EINVAL);
        EXPECT_EQ(copy, t);
    }
    std::string t = tmp / "fileXXXXXX.ext";
    int fd = qv_mkostemps(t.data(), 4, O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(t.substr(t.size() - 4), ".ext");
    EXPECT_EQ(t.find("XXXXXX"), std::string::npos);
    EXPECT_EQ(t.find_first_not_of("0123456789abcdef", t.size() - 10), t.size() - 4);
    struct stat st;
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    close(fd);
    std::string missing = tmp / "no/such/dirXXXXXX";
    EXPECT_EQ(qv_mkostemps(missing.data(), 0, 0), -1);
    EXPECT_EQ(errno, ENOENT);
}

}  // namespace
