// The option passes end to end: a real argument vector and real
// configuration files in a temporary folder, run through the test program,
// which prints the resulting options and playlist as JSON.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "misc/json.h"
#include "misc/node.h"
#include "support/process.h"
#include "ta/ta.h"

namespace {

struct TempDir {
    std::string path;
    TempDir()
    {
        char tmpl[] = "/tmp/qov-cmdline-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string write(const std::string &name, const std::string &text)
    {
        std::string file = path + "/" + name;
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }
};

struct Outcome {
    qov_node root{};
    void *alloc = nullptr;
    std::string err;
    ~Outcome() { ta_free(alloc); }
    qov_node *get(const char *key) { return node_map_get(&root, key); }
    int64_t num(const char *key) { return get(key)->u.int64; }
    std::string opt(const char *name) { return node_map_get(get("options"), name)->u.string; }
    int files() { return get("playlist")->u.list->num; }
    std::string file(int n) { return node_map_get(&get("playlist")->u.list->values[n], "file")->u.string; }
    std::string params(int n)
    {
        std::string s;
        qov_node *p = node_map_get(&get("playlist")->u.list->values[n], "params");
        for (int i = 0; i < p->u.list->num; i++) {
            qov_node *kv = &p->u.list->values[i];
            s += std::string(i ? " " : "") + node_map_get(kv, "name")->u.string + "=" +
                 node_map_get(kv, "value")->u.string;
        }
        return s;
    }
};

void run(Outcome &r, const std::vector<std::string> &configs, const std::vector<std::string> &args)
{
    std::vector<std::string> argv = {std::string(QRB_OUT_DIR) + "/tests/engine_config_cli"};
    argv.insert(argv.end(), configs.begin(), configs.end());
    argv.push_back("+++");
    argv.insert(argv.end(), args.begin(), args.end());
    qov_test::ProcessResult res = qov_test::run_process(argv);
    ASSERT_EQ(res.status, 0) << res.err;
    r.err = res.err;
    r.alloc = ta_xnew_context(nullptr);
    char *text = ta_xstrdup(r.alloc, res.out.c_str());
    ASSERT_GE(json_parse(r.alloc, &r.root, &text, 50), 0) << res.out;
}

TEST(Cmdline, FilesOptionsAndSeparators)
{
    Outcome r;
    run(r, {}, {"--volume=20", "a.mkv", "-title", "T", "-", "--", "--mute", "-x"});
    EXPECT_EQ(r.num("result"), 0);
    EXPECT_EQ(r.opt("volume"), "20");
    EXPECT_EQ(r.opt("title"), "T");
    EXPECT_EQ(r.opt("mute"), "no");
    ASSERT_EQ(r.files(), 4);
    EXPECT_EQ(r.file(0), "a.mkv");
    EXPECT_EQ(r.file(1), "-");
    EXPECT_EQ(r.file(2), "--mute");
    EXPECT_EQ(r.file(3), "-x");
}

TEST(Cmdline, ErrorsEndThePass)
{
    struct Case {
        std::vector<std::string> args;
        int result;
        int files;
    } cases[] = {
        {{"--title", "T", "a"}, -1, 0},          // "--" never takes the next argument
        {{"a", "-title"}, -1, 1},                // nothing follows
        {{"--volume=500", "a"}, -1, 0},          // bad value
        {{"--nosuch", "a"}, -1, 0},
        {{"--{", "a", "--{"}, -1, 1},            // nested group
        {{"a", "--}"}, -1, 1},                   // stray close
        {{"--{", "a"}, -1, 1},                   // unclosed group
        {{"--no-mute=yes"}, -1, 0},
        {{"--no-mute", "a"}, 0, 1},              // "no-" takes no value
        {{"--show-profile="}, -6, 0},
    };
    for (const Case &c : cases) {
        Outcome r;
        run(r, {}, c.args);
        EXPECT_EQ(r.num("result"), c.result) << c.args[0];
        EXPECT_EQ(r.files(), c.files) << c.args[0];
    }
}

TEST(Cmdline, PerFileGroupsAndPlaylists)
{
    TempDir dir;
    std::string list = dir.write("list.txt", "# comment\none.mkv\n\ntwo.mkv\n");
    Outcome r;
    run(r, {}, {"first.mkv", "--volume=10", "--{", "--volume=30", "--tags-add=x", "g1.mkv",
                "--playlist=" + list, "--}", "last.mkv", "--{", "--mute", "--}"});
    EXPECT_EQ(r.num("result"), 0);
    EXPECT_EQ(r.opt("volume"), "10"); // group values stay local
    ASSERT_EQ(r.files(), 5);
    EXPECT_EQ(r.params(0), "");
    for (int n = 1; n <= 3; n++)
        EXPECT_EQ(r.params(n), "volume=30 tags-add=x") << n;
    EXPECT_EQ(r.file(2), "one.mkv");
    EXPECT_EQ(r.file(4), "last.mkv");
    EXPECT_EQ(r.params(4), "");

    Outcome missing;
    run(missing, {}, {"--playlist=" + dir.path + "/none.txt"});
    EXPECT_EQ(missing.num("result"), -1);
}

TEST(Cmdline, PrePassCountsVerbosityAndAppliesPreParseOptions)
{
    TempDir dir;
    std::string conf = dir.write("a.conf", "volume=40\n");
    Outcome r;
    run(r, {conf}, {"-v", "--v", "-vv", "--log-level=3", "--no-config", "a"});
    // "-vv" is no option: the main pass fails on it, after the pre-pass.
    EXPECT_EQ(r.num("verbose"), 2);
    EXPECT_EQ(r.opt("log-level"), "3");
    EXPECT_EQ(r.num("files_read"), 0);
    EXPECT_EQ(r.opt("volume"), "0");
    EXPECT_EQ(r.num("result"), -1);
}

TEST(ConfigFile, SyntaxAndSections)
{
    TempDir dir;
    std::string conf = dir.write("main.conf",
                                 "\xEF\xBB\xBF# leading comment\r\n"
                                 "  --volume = 35   # trailing comment\r\n"
                                 "tags=\"a # b\" \r\n"
                                 "title=%7% x,'y #\r\n"
                                 "mute\n"
                                 "[fast mode]\n"
                                 "volume=90\n"
                                 "[]\n"
                                 "include=" + dir.path + "/inc.conf\n"
                                 "[fast mode]\n"
                                 "title=fast\n");
    dir.write("inc.conf", "tags-add=z\n");
    Outcome r;
    run(r, {conf}, {"a.mkv"});
    EXPECT_EQ(r.opt("volume"), "35");
    EXPECT_EQ(r.opt("title"), " x,'y #");
    EXPECT_EQ(r.opt("tags"), "a # b,z");
    EXPECT_EQ(r.opt("mute"), "yes");
    // The section keeps its name with the space, and gains both parts.
    qov_node *profiles = r.get("profiles");
    bool found = false;
    for (int n = 0; n < profiles->u.list->num; n++) {
        qov_node *p = &profiles->u.list->values[n];
        if (std::string(node_map_get(p, "name")->u.string) == "fast mode") {
            found = true;
            EXPECT_EQ(node_map_get(p, "options")->u.list->num, 2);
        }
    }
    EXPECT_TRUE(found);

    // The profile applies from the command line; the command line wins.
    Outcome applied;
    run(applied, {conf}, {"--profile=fast mode", "--volume=5"});
    EXPECT_EQ(applied.opt("title"), "fast");
    EXPECT_EQ(applied.opt("volume"), "5");
}

TEST(ConfigFile, BadLinesAreSkippedUpToTheErrorLimit)
{
    TempDir dir;
    std::string bad = "volume=10\n"
                      "[open\n"
                      "title=\"unterminated\n"
                      "title=%99%short\n"
                      "title=\"x\" junk\n"
                      "[ok] junk\n"
                      "nosuch=1\n"
                      "volume=1000\n"
                      "title='a\r'\n"
                      "mute=yes\n";
    Outcome r;
    run(r, {dir.write("bad.conf", bad)}, {});
    EXPECT_EQ(r.opt("volume"), "10");
    EXPECT_EQ(r.opt("title"), "a\r");
    EXPECT_EQ(r.opt("mute"), "yes");

    // 17 bad lines stop the reader; the default profile is still applied.
    std::string many = "volume=7\n";
    for (int n = 0; n < 17; n++)
        many += "nosuch=1\n";
    many += "mute=yes\n";
    Outcome limited;
    run(limited, {dir.write("many.conf", many)}, {});
    EXPECT_EQ(limited.opt("volume"), "7");
    EXPECT_EQ(limited.opt("mute"), "no");

    // Missing files and folders are not read.
    Outcome none;
    run(none, {dir.path + "/missing.conf", dir.path}, {});
    EXPECT_EQ(none.num("files_read"), 0);
}

TEST(ConfigFile, IncludeDepthIsLimited)
{
    TempDir dir;
    std::string self = dir.path + "/self.conf";
    dir.write("self.conf", "tags-add=x\ninclude=" + self + "\n");
    Outcome r;
    run(r, {self}, {});
    // The outer file and eight nested includes each add one element.
    EXPECT_EQ(r.opt("tags"), "x,x,x,x,x,x,x,x,x");
}

} // namespace
