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
#include "test/support/process.h"
#include "test/support/temp_dir.h"
#include "ta/ta.h"

namespace {

using qov_test::TempDir;

struct Outcome {
    qov_node root{};
    void *alloc = nullptr;
    std::string err;
    ~Outcome() { ta_free(alloc); }
    qov_node *get(const char *key) { return node_map_get(&root, key); }
    int64_t num(const char *key) { return get(key)->u.int64; }
    std::string opt(const char *name) { return node_map_get(get("options"), name)->u.string; }
    int files() { return get("playlist")->u.list->num; }
    // The lines logged below the verbose level, as "<level>: <text>".
    std::string messages()
    {
        std::string s;
        qov_node *log = get("log");
        for (int n = 0; n < log->u.list->num; n++) {
            std::string line = log->u.list->values[n].u.string;
            if (line.rfind("v: ", 0) != 0)
                s += line;
        }
        return s;
    }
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

TEST(Cmdline, AnEmptyArgumentNamesNoFile)
{
    Outcome r;
    run(r, {}, {"", "a.mkv", "--", ""});
    EXPECT_EQ(r.num("result"), 0);
    ASSERT_EQ(r.files(), 1);
    EXPECT_EQ(r.file(0), "a.mkv");
    EXPECT_EQ(r.messages(), "warn: Ignoring an empty file name.\nwarn: Ignoring an empty file name.\n");
}

// The option list of the qov program gives every row's default, the empty
// one of rows without storage too.
TEST(Cmdline, OptionListShowsTheDefaultOfRowsWithoutStorage)
{
    qov_test::ProcessResult res =
        qov_test::run_process({std::string(QRB_OUT_DIR) + "/bin/qov", "--no-config", "--list-options"});
    EXPECT_EQ(res.status, 0) << res.err;
    std::string all = res.out + res.err;
    for (std::string name : {"include", "playlist", "profile", "show-profile", "help", "h"}) {
        size_t at = all.find("\n --" + name + " ");
        ASSERT_NE(at, std::string::npos) << name;
        std::string line = all.substr(at + 1, all.find('\n', at + 1) - at - 1);
        EXPECT_NE(line.find(" (default: )"), std::string::npos) << line;
    }
}

TEST(Cmdline, ErrorsEndThePass)
{
    const std::string needs_value = "fatal: Error parsing commandline option title: option requires parameter\n"
                                    "warn: Make sure you're using e.g. '--title=value' instead of '--title value'.\n";
    const std::string not_found = "error: Error parsing option nosuch (option not found)\n";
    const std::string no_value = "error: Error parsing option mute (option doesn't take a parameter)\n";
    struct Case {
        std::vector<std::string> args;
        int result;
        int files;
        std::string log;
    } cases[] = {
        // "--" never takes the next argument.
        {{"--title", "T", "a"}, -1, 0, needs_value},
        // Nothing follows.
        {{"a", "-title"}, -1, 1, needs_value},
        // A bad value is reported by the main pass only.
        {{"--volume=500", "a"}, -1, 0,
         "error: The volume option must be <= 100: 500\n"
         "error: Error parsing option volume (parameter is outside values allowed for option)\n"
         "fatal: Setting commandline option --volume=500 failed.\n"},
        // An unknown name is reported by both passes.
        {{"--nosuch", "a"}, -1, 0, not_found + not_found + "fatal: Setting commandline option --nosuch= failed.\n"},
        {{"--{", "a", "--{"}, -1, 1, "error: '--{' can not be nested.\n"},
        {{"a", "--}"}, -1, 1, "error: Too many closing '--}'.\n"},
        {{"--{", "a"}, -1, 1, "error: Missing closing --} on command line.\n"},
        {{"--no-mute=yes"}, -1, 0, no_value + no_value + "fatal: Setting commandline option --no-mute=yes failed.\n"},
        // "no-" takes no value.
        {{"--no-mute", "a"}, 0, 1, ""},
        {{"--show-profile="}, -6, 0, "info: Available profiles:\n"},
        // Options of a group without files are dropped with a warning; an
        // empty group adds nothing and says nothing.
        {{"a", "--{", "--mute", "--}", "--{", "--}"}, 0, 1, "warn: Ignored options!\n"},
    };
    for (const Case &c : cases) {
        Outcome r;
        run(r, {}, c.args);
        EXPECT_EQ(r.num("result"), c.result) << c.args[0];
        EXPECT_EQ(r.files(), c.files) << c.args[0];
        EXPECT_EQ(r.messages(), c.log) << c.args[0];
    }
}

TEST(Cmdline, PerFileGroupsAndPlaylists)
{
    TempDir dir;
    std::string list = dir.write("list.m3u", "#EXTM3U\n# comment\none.mkv\n\ntwo.mkv\n");
    Outcome r;
    run(r, {}, {"first.mkv", "--volume=10", "--{", "--volume=30", "--tags-add=x", "g1.mkv",
                "--playlist=" + list, "--}", "last.mkv", "--{", "--mute", "--}"});
    EXPECT_EQ(r.num("result"), 0);
    EXPECT_EQ(r.opt("volume"), "10"); // group values stay local
    ASSERT_EQ(r.files(), 5);
    EXPECT_EQ(r.params(0), "");
    for (int n = 1; n <= 3; n++)
        EXPECT_EQ(r.params(n), "volume=30 tags-add=x") << n;
    EXPECT_EQ(r.file(2), dir.path + "/one.mkv"); // relative to the playlist
    EXPECT_EQ(r.file(4), "last.mkv");
    EXPECT_EQ(r.params(4), "");

    Outcome missing;
    run(missing, {}, {"--playlist=" + dir.path + "/none.txt"});
    EXPECT_EQ(missing.num("result"), -1);
    EXPECT_EQ(missing.messages(),
              "error: Cannot open file '" + dir.path + "/none.txt': No such file or directory\nerror: Failed to open " +
                  dir.path + "/none.txt.\nfatal: Error reading playlist '" +
                  dir.path + "/none.txt'\n");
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
    std::string file = dir.write("bad.conf", bad);
    run(r, {file}, {});
    EXPECT_EQ(r.opt("volume"), "10");
    EXPECT_EQ(r.opt("title"), "a\r");
    EXPECT_EQ(r.opt("mute"), "yes");
    const std::string at = "error: " + file + ":";
    EXPECT_EQ(r.messages(),
              at + "2: missing closing ]\n" +
              at + "3: unterminated quote\n" +
              at + "4: fixed-length quoting expected - put \"quotes\" around the option value if you did not "
                   "intend to use this, but your option value starts with '%'\n" +
              at + "5: unparsable extra characters: ' junk'\n" +
              at + "6: unparsable extra characters: ' junk'\n"
                   "error: Error parsing option nosuch (option not found)\n" +
              at + "7: setting option nosuch='1' failed.\n"
                   "error: The volume option must be <= 100: 1000\n"
                   "error: Error parsing option volume (parameter is outside values allowed for option)\n" +
              at + "8: setting option volume='1000' failed.\n");
    EXPECT_EQ(r.get("log")->u.list->values[0].u.string, "v: Reading config file " + file + "\n");

    // 17 bad lines stop the reader; the default profile is still applied.
    std::string many = "volume=7\n";
    for (int n = 0; n < 17; n++)
        many += "nosuch=1\n";
    many += "mute=yes\n";
    Outcome limited;
    std::string many_file = dir.write("many.conf", many);
    run(limited, {many_file}, {});
    EXPECT_EQ(limited.opt("volume"), "7");
    EXPECT_EQ(limited.opt("mute"), "no");
    std::string want;
    for (int line = 2; line <= 18; line++) {
        want += "error: Error parsing option nosuch (option not found)\n"
                "error: " + many_file + ":" + std::to_string(line) + ": setting option nosuch='1' failed.\n";
    }
    want += "error: " + many_file + ": too many errors, stopping.\n";
    EXPECT_EQ(limited.messages(), want);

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
    EXPECT_EQ(r.messages(), "error: Maximum 'include' nesting depth exceeded.\n");
}

} // namespace
