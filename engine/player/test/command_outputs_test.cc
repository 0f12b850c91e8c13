// Commands that reach outside the player: client messages
// ("script-message" to every client, "script-message-to" to one) and
// external programs ("run", "subprocess") run as real processes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "osdep/timer.h"
#include "player/test/client_support.h"
#include "player/test/play_support.h"
#include "test/support/temp_dir.h"

using namespace qov_client_test;

namespace {

// The arguments of the next client message on h, or {"<none>"}.
std::vector<std::string> next_message(qov_handle *h, double timeout = 2)
{
    qov_event *ev = wait_for(h, QOV_EVENT_CLIENT_MESSAGE, timeout);
    if (!ev)
        return {"<none>"};
    qov_event_client_message *m = (qov_event_client_message *)ev->data;
    return std::vector<std::string>(m->args, m->args + m->num_args);
}

TEST(CommandOutputs, ScriptMessagesReachTheirClients)
{
    Player p;
    qov_handle *other = qov_create_client(p.h, "other");
    ASSERT_NE(other, nullptr);

    const char *all[] = {"script-message", "a", "b c", nullptr};
    ASSERT_EQ(qov_command(p.h, all), 0);
    using V = std::vector<std::string>;
    EXPECT_EQ(next_message(p.h), (V{"a", "b c"}));
    EXPECT_EQ(next_message(other), (V{"a", "b c"}));

    const char *to[] = {"script-message-to", "other", "x", nullptr};
    ASSERT_EQ(qov_command(p.h, to), 0);
    EXPECT_EQ(next_message(other), (V{"x"}));
    EXPECT_EQ(next_message(p.h, 0.3), (V{"<none>"}));

    const char *nobody[] = {"script-message-to", "nosuch", "x", nullptr};
    EXPECT_LT(qov_command(p.h, nobody), 0);
    EXPECT_EQ(next_message(other, 0.3), (V{"<none>"}));
    qov_destroy(other);
}

TEST(CommandOutputs, ScriptBindingStatesOfAHeldKey)
{
    Player p;
    qov_handle *script = qov_create_client(p.h, "myscript");
    ASSERT_NE(script, nullptr);
    const char *bind[] = {"keybind", "x", "script-binding myscript/toggle extra", nullptr};
    ASSERT_EQ(qov_command(p.h, bind), 0);
    const char *down[] = {"keydown", "x", nullptr};
    ASSERT_EQ(qov_command(p.h, down), 0);
    // Held: the first message is the press, then repeats come.
    std::vector<std::string> first = next_message(script, 5);
    ASSERT_EQ(first.size(), 7u);
    EXPECT_EQ(first[0], "key-binding");
    EXPECT_EQ(first[1], "toggle");
    EXPECT_EQ(first[2], "d--");
    EXPECT_EQ(first[3], "x");
    EXPECT_EQ(first[5], "1.000000");
    EXPECT_EQ(first[6], "extra");
    // The auto-repeats while it is held (for a second) are "r", the release
    // "u".
    std::vector<std::string> states;
    double held_until = qv_time_sec() + 1;
    for (std::vector<std::string> m = next_message(script, 0.5); m.size() == 7 && qv_time_sec() < held_until;
         m = next_message(script, 0.5))
        states.push_back(m[2]);
    EXPECT_FALSE(states.empty()) << "no auto-repeat";
    const char *up[] = {"keyup", "x", nullptr};
    ASSERT_EQ(qov_command(p.h, up), 0);
    for (std::vector<std::string> m = next_message(script, 2); m.size() == 7; m = next_message(script, 0.5))
        states.push_back(m[2]);
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back(), "u--");
    for (size_t n = 0; n + 1 < states.size(); n++)
        EXPECT_EQ(states[n], "r--") << n;

    // Without a target every client gets it; an unknown target fails.
    const char *all[] = {"script-binding", "everyone", nullptr};
    ASSERT_EQ(qov_command(p.h, all), 0);
    std::vector<std::string> m = next_message(script);
    ASSERT_EQ(m.size(), 7u);
    EXPECT_EQ(m[1], "everyone");
    m = next_message(p.h);
    ASSERT_EQ(m.size(), 7u);
    EXPECT_EQ(m[2], "p--");
    const char *nobody[] = {"script-binding", "nosuch/b", nullptr};
    EXPECT_LT(qov_command(p.h, nobody), 0);
    qov_destroy(script);
}

// A "subprocess" command as a node map: the program's arguments and the
// named arguments (flags as "yes"/"no" strings are parsed by the player).
struct Subprocess {
    std::vector<std::string> args;
    std::map<std::string, std::string> named;
    std::vector<std::string> env;
};

// The command's node, owned by the caller's storage.
struct CommandNode {
    qov_node root = {};
    std::vector<qov_node> values, argv, envv;
    std::vector<char *> keys;
    qov_node_list list = {}, args_list = {}, env_list = {};
    std::vector<std::string> texts;

    explicit CommandNode(const Subprocess &s)
    {
        texts.reserve(100);
        auto str = [&](const std::string &t) {
            texts.push_back(t);
            qov_node n = {};
            n.format = QOV_FORMAT_STRING;
            n.u.string = (char *)texts.back().c_str();
            return n;
        };
        for (const std::string &a : s.args)
            argv.push_back(str(a));
        for (const std::string &e : s.env)
            envv.push_back(str(e));
        args_list = {(int)argv.size(), argv.data(), nullptr};
        env_list = {(int)envv.size(), envv.data(), nullptr};
        keys.push_back((char *)"name");
        values.push_back(str("subprocess"));
        keys.push_back((char *)"args");
        qov_node a = {};
        a.format = QOV_FORMAT_NODE_ARRAY;
        a.u.list = &args_list;
        values.push_back(a);
        if (!s.env.empty()) {
            keys.push_back((char *)"env");
            qov_node e = {};
            e.format = QOV_FORMAT_NODE_ARRAY;
            e.u.list = &env_list;
            values.push_back(e);
        }
        for (auto &[k, v] : s.named) {
            texts.push_back(k);
            keys.push_back((char *)texts.back().c_str());
            values.push_back(str(v));
        }
        list = {(int)values.size(), values.data(), keys.data()};
        root.format = QOV_FORMAT_NODE_MAP;
        root.u.list = &list;
    }
};

struct ProcessResult {
    int error = -100;
    int64_t status = 0;
    bool killed = false;
    std::string error_string, out, err;
    bool has_out = false;
};

ProcessResult read_result(int error, qov_node *res)
{
    ProcessResult r;
    r.error = error;
    if (error < 0 || res->format != QOV_FORMAT_NODE_MAP)
        return r;
    for (int n = 0; n < res->u.list->num; n++) {
        std::string k = res->u.list->keys[n];
        qov_node *v = &res->u.list->values[n];
        if (k == "status")
            r.status = v->u.int64;
        else if (k == "killed_by_us")
            r.killed = v->u.flag;
        else if (k == "error_string")
            r.error_string = v->u.string;
        else if (k == "stdout") {
            r.out.assign((const char *)v->u.ba->data, v->u.ba->size);
            r.has_out = true;
        } else if (k == "stderr")
            r.err.assign((const char *)v->u.ba->data, v->u.ba->size);
    }
    return r;
}

// Run on an idle player: "playback_only" is off unless asked for (with no
// file playing, a playback-only process is killed at once).
ProcessResult subprocess(qov_handle *h, Subprocess s)
{
    s.named.emplace("playback_only", "no");
    CommandNode node(s);
    qov_node res = {};
    int error = qov_command_node(h, &node.root, &res);
    ProcessResult r = read_result(error, &res);
    qov_free_node_contents(&res);
    return r;
}

// Writes 100 bytes, waits until the player has read them and a line came on
// its standard input, then writes 100 more.
const char two_writes[] = "import fcntl, os, struct, sys, termios, time\n"
                          "os.write(1, b'a' * 100)\n"
                          "while struct.unpack('i', fcntl.ioctl(1, termios.FIONREAD, b'    '))[0]:\n"
                          "    time.sleep(0.01)\n"
                          "sys.stdin.readline()\n"
                          "os.write(1, b'b' * 100)\n";

TEST(CommandOutputs, SubprocessCaptureAndInputs)
{
    Player p;
    struct Case {
        const char *what;
        Subprocess cmd;
        int64_t status;
        std::string out;
    } cases[] = {
        {"capture limit keeps the crossing write",
         {{"python3", "-c", two_writes}, {{"capture_stdout", "yes"}, {"capture_size", "10"}, {"stdin_data", "go\n"}}, {}},
         0, std::string(100, 'a')},
        {"no limit keeps both",
         {{"python3", "-c", two_writes}, {{"capture_stdout", "yes"}, {"stdin_data", "go\n"}}, {}},
         0, std::string(100, 'a') + std::string(100, 'b')},
        {"environment", {{"sh", "-c", "printf %s \"$QOV_T\""}, {{"capture_stdout", "yes"}}, {"QOV_T=bar"}}, 0, "bar"},
        {"standard input", {{"cat"}, {{"capture_stdout", "yes"}, {"stdin_data", "hello"}}, {}}, 0, "hello"},
        {"exit status", {{"sh", "-c", "exit 3"}, {{"capture_stdout", "yes"}}, {}}, 3, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ProcessResult r = subprocess(p.h, c.cmd);
        ASSERT_EQ(r.error, 0);
        EXPECT_EQ(r.status, c.status);
        EXPECT_FALSE(r.killed);
        EXPECT_EQ(r.error_string, "");
        EXPECT_TRUE(r.has_out);
        EXPECT_EQ(r.out, c.out);
    }
}

TEST(CommandOutputs, SubprocessFailuresAndDetach)
{
    Player p;
    ProcessResult r = subprocess(p.h, {{"/nonexistent/program"}, {{"capture_stdout", "yes"}}, {}});
    EXPECT_EQ(r.error, 0);  // the command succeeds
    EXPECT_LT(r.status, 0);
    EXPECT_NE(r.error_string, "");

    r = subprocess(p.h, {{}, {}, {}});
    EXPECT_LT(r.error, 0);
    r = subprocess(p.h, {{"cat"}, {{"stdin_data", "x"}, {"passthrough_stdin", "yes"}}, {}});
    EXPECT_LT(r.error, 0);

    qov_test::TempDir dir;
    std::string mark = dir.path + "/detached";
    r = subprocess(p.h, {{"sh", "-c", "sleep 0.2; echo x > '" + mark + "'"}, {{"detach", "yes"}}, {}});
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.status, 0);
    struct stat st;
    for (int n = 0; n < 200 && stat(mark.c_str(), &st) != 0; n++)
        usleep(50000);
    EXPECT_EQ(stat(mark.c_str(), &st), 0);

    const char *run[] = {"run", "/nonexistent/program", "x", nullptr};
    EXPECT_EQ(qov_command(p.h, run), 0);
}

TEST(CommandOutputs, PlaybackOnlySubprocessEndsWithTheFile)
{
    qov_test::TempDir dir;
    std::string file = qov_play_test::av_mp4(dir.path);
    ASSERT_FALSE(file.empty());
    Player p(false);
    qov_set_option_string(p.h, "vo", "null");
    qov_set_option_string(p.h, "ao", "null");
    ASSERT_EQ(qov_initialize(p.h), 0);
    const char *load[] = {"loadfile", file.c_str(), nullptr};
    ASSERT_EQ(qov_command(p.h, load), 0);
    ASSERT_NE(wait_for(p.h, QOV_EVENT_FILE_LOADED, 20), nullptr);
    CommandNode node(Subprocess{{"sleep", "60"}, {}, {}});
    ASSERT_EQ(qov_command_node_async(p.h, 7, &node.root), 0);
    qov_event *ev = wait_for(p.h, QOV_EVENT_COMMAND_REPLY, 30);
    ASSERT_NE(ev, nullptr);
    EXPECT_EQ(ev->reply_userdata, 7u);
    ProcessResult r = read_result(ev->error, &((qov_event_command *)ev->data)->result);
    EXPECT_EQ(r.error, 0);
    EXPECT_TRUE(r.killed);
    EXPECT_LT(r.status, 0);
}

// A paused player on a 10 s clip with keyframes every 2 s, its cache
// holding the whole file.
struct CachedPlayer : Player {
    std::string file;
    explicit CachedPlayer(const std::string &dir) : Player(false)
    {
        file = qov_play_test::clip(dir, "k.mkv",
                                   "-f lavfi -i testsrc2=size=64x48:rate=25:duration=10 -c:v libx264 -g 50 "
                                   "-keyint_min 50 -sc_threshold 0");
        qov_set_option_string(h, "vo", "null");
        qov_set_option_string(h, "ao", "null");
        qov_set_option_string(h, "pause", "yes");
        qov_set_option_string(h, "cache", "yes");
        qov_set_option_string(h, "demuxer-cache-wait", "yes");
        qov_initialize(h);
        const char *load[] = {"loadfile", file.c_str(), nullptr};
        qov_command(h, load);
        wait_for(h, QOV_EVENT_PLAYBACK_RESTART, 20);
    }
};

std::string probe(const std::string &file, const char *what)
{
    return qrb_test::run_shell("ffprobe -v error -show_entries " + std::string(what) + " -of csv=p=0 '" + file + "'")
        .out;
}

// The video frames a file decodes to.
std::string frame_count(const std::string &file)
{
    return qrb_test::run_shell("ffprobe -v error -count_frames -select_streams v -show_entries "
                               "stream=nb_read_frames -of csv=p=0 '" + file + "'")
        .out;
}

TEST(CommandOutputs, DumpCacheWritesTheRange)
{
    qov_test::TempDir dir;
    CachedPlayer p(dir.path);
    std::string out = dir.path + "/range.mkv";
    const char *dump[] = {"dump-cache", "2", "4", out.c_str(), nullptr};
    ASSERT_EQ(qov_command(p.h, dump), 0);
    // The dump starts at the keyframe at 2 s and holds the 2 s up to 4 s
    // (the recording's times start at 0); it decodes without errors.
    double duration = atof(probe(out, "format=duration").c_str());
    EXPECT_GE(duration, 1.9);
    EXPECT_LE(duration, 2.2);
    // 25 frames a second: every frame of the range is in the dump, the
    // reordered ones too (the source's packets carry no decoding times).
    EXPECT_EQ(frame_count(out), "50\n");
    qov_test::ProcessResult decoded = qrb_test::run_shell("ffmpeg -nostdin -v error -i '" + out + "' -f null -");
    EXPECT_EQ(decoded.status, 0);
    EXPECT_EQ(decoded.err, "");

    qov_set_property_string(p.h, "ab-loop-a", "4");
    qov_set_property_string(p.h, "ab-loop-b", "6");
    std::string ab = dir.path + "/ab.mkv";
    const char *dump_ab[] = {"ab-loop-dump-cache", ab.c_str(), nullptr};
    ASSERT_EQ(qov_command(p.h, dump_ab), 0);
    EXPECT_NEAR(atof(probe(ab, "format=duration").c_str()), 2.0, 0.2);
    EXPECT_EQ(frame_count(ab), "50\n");
}

} // namespace
