// Command parsing as clients see it: the flags and arguments a text line,
// an array or a map turns into (from the "Run command:" log line), lists,
// quoting, and the messages of refused commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/test/client_support.h"

using namespace qov_client_test;

namespace {

struct Parsed {
    int result;
    std::vector<std::string> runs;   // "Run command:" lines without the heading
    std::vector<std::string> errors; // error-level texts
};

Parsed collect(qov_handle *h, int result)
{
    Parsed p{result, {}, {}};
    for (qov_event *ev; (ev = qov_wait_event(h, 0.2))->event_id != QOV_EVENT_NONE;) {
        if (ev->event_id != QOV_EVENT_LOG_MESSAGE)
            continue;
        qov_event_log_message *msg = (qov_event_log_message *)ev->data;
        std::string text = msg->text;
        if (text.rfind("Run command: ", 0) == 0)
            p.runs.push_back(text.substr(13));
        else if (msg->log_level == QOV_LOG_LEVEL_ERROR)
            p.errors.push_back(text);
    }
    return p;
}

struct ParseTest : testing::Test {
    Player player;
    void SetUp() override
    {
        ASSERT_EQ(qov_request_log_messages(player.h, "trace"), 0);
        collect(player.h, 0);
    }
    Parsed text(const char *line) { return collect(player.h, qov_command_string(player.h, line)); }
    Parsed array(std::vector<const char *> args)
    {
        args.push_back(nullptr);
        return collect(player.h, qov_command(player.h, args.data()));
    }
    Parsed map(std::vector<std::pair<const char *, const char *>> items)
    {
        std::vector<qov_node> values;
        std::vector<char *> keys;
        for (auto &[k, v] : items) {
            keys.push_back((char *)k);
            values.push_back((qov_node){.u = {.string = (char *)v}, .format = QOV_FORMAT_STRING});
        }
        qov_node_list list = {(int)values.size(), values.data(), keys.data()};
        qov_node node = {.u = {.list = &list}, .format = QOV_FORMAT_NODE_MAP};
        return collect(player.h, qov_command_node(player.h, &node, nullptr));
    }
};

bool starts(const std::vector<std::string> &runs, const std::string &head)
{
    return !runs.empty() && runs[0].rfind(head, 0) == 0;
}

TEST_F(ParseTest, FlagsOfTheShapes)
{
    struct Case {
        const char *line;
        const char *head;
    } cases[] = {
        {"seek 10", "seek, flags=73, args=[target="},
        {"async no-osd print-text yes", "print-text, flags=40, args=[text=\"yes\"]"},
        {"osd-msg-bar raw sync print-text a", "print-text, flags=70, args="},
        {"repeatable nonrepeatable nonscalable print-text a", "print-text, flags=457, args="},
        {"playlist_next", "playlist-next, flags=73, args=[flags=\"weak\"]"},
    };
    for (const Case &c : cases) {
        Parsed p = text(c.line);
        EXPECT_TRUE(starts(p.runs, c.head)) << c.line << ": " << (p.runs.empty() ? "" : p.runs[0]);
    }
    Parsed arr = array({"seek", "10"});
    EXPECT_TRUE(starts(arr.runs, "seek, flags=64, args=[target=")) << arr.runs[0];
    Parsed pre = array({"async", "print-text", "z"});
    EXPECT_TRUE(starts(pre.runs, "print-text, flags=32, args=[text=\"z\"]")) << pre.runs[0];
}

TEST_F(ParseTest, QuotingForms)
{
    struct Case {
        const char *line;
        const char *args;
    } cases[] = {
        {"print-text \"a\\tb\"", "args=[text=\"a\\tb\"]"},
        {"print-text 'a \"b\" c'", "args=[text=\"a \\\"b\\\" c\"]"},
        {"show-text `|a \"b\" c|`", "args=[text=\"a \\\"b\\\" c\", duration=\"-1\""},
        {"print-text a#b", "args=[text=\"a\"]"},
    };
    for (const Case &c : cases) {
        Parsed p = text(c.line);
        ASSERT_FALSE(p.runs.empty()) << c.line;
        EXPECT_NE(p.runs[0].find(c.args), std::string::npos) << c.line << ": " << p.runs[0];
    }
}

TEST_F(ParseTest, ListsAndTrailingSemicolon)
{
    Parsed list = text("print-text a ; print-text b # jump");
    ASSERT_EQ(list.runs.size(), 3u);
    EXPECT_TRUE(starts(list.runs, "list, flags="));
    EXPECT_EQ(list.runs[1].rfind("print-text, flags=73, args=[text=\"a\"]", 0), 0u);
    EXPECT_EQ(list.runs[2].rfind("print-text, flags=73, args=[text=\"b\"]", 0), 0u);
    Parsed single = text("print-text a ;");
    ASSERT_EQ(single.runs.size(), 1u);
    EXPECT_TRUE(starts(single.runs, "print-text,"));
}

TEST_F(ParseTest, LegacyArgumentAndTrailingArguments)
{
    Parsed three = text("seek 1 absolute keyframes");
    EXPECT_TRUE(starts(three.runs, "seek, flags=73, args=[target="));
    EXPECT_NE(three.runs[0].find("legacy=\"keyframes\""), std::string::npos) << three.runs[0];
    Parsed four = text("seek 1 absolute keyframes extra");
    EXPECT_EQ(four.result, QOV_ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(four.runs.empty());
    ASSERT_EQ(four.errors.size(), 2u);
    EXPECT_EQ(four.errors[0], "Command seek has trailing unused arguments: 'extra'.\n");
    EXPECT_EQ(four.errors[1], "Command was defined at main.\n");
}

TEST_F(ParseTest, MapWithNamedArguments)
{
    Parsed m = map({{"name", "seek"}, {"target", "5"}, {"flags", "absolute"}});
    Parsed t = text("seek 5 absolute");
    ASSERT_FALSE(m.runs.empty());
    ASSERT_FALSE(t.runs.empty());
    // Same arguments; the text shape starts from flags 9.
    EXPECT_EQ(m.runs[0].substr(m.runs[0].find("args=")), t.runs[0].substr(t.runs[0].find("args=")));
    Parsed run = map({{"name", "run"}, {"command", "x"}});
    EXPECT_EQ(run.result, QOV_ERROR_INVALID_PARAMETER);
    ASSERT_EQ(run.errors.size(), 1u);
    EXPECT_EQ(run.errors[0], "Command run: this command uses a variable number of arguments, which does not work "
                             "with named arguments.\n");
    Parsed unknown = map({{"name", "seek"}, {"aim", "5"}});
    ASSERT_EQ(unknown.errors.size(), 1u);
    EXPECT_EQ(unknown.errors[0], "Command seek: no argument aim.\n");
}

TEST_F(ParseTest, RefusedCommands)
{
    struct Case {
        std::vector<const char *> args;
        const char *message;
    } cases[] = {
        {{}, "Command name missing.\n"},
        {{"nope"}, "Command 'nope' not found.\n"},
        {{"print-text"}, "Command print-text: required argument text not set.\n"},
        {{"print-text", "a", "b"}, "Command print-text: has only 1 arguments.\n"},
        {{"quit", "x"}, "Command quit: argument code can't be parsed: "},
    };
    for (const Case &c : cases) {
        Parsed p = array(c.args);
        EXPECT_EQ(p.result, QOV_ERROR_INVALID_PARAMETER) << c.message;
        bool found = false;
        for (const std::string &e : p.errors)
            found |= e.rfind(c.message, 0) == 0;
        EXPECT_TRUE(found) << c.message;
    }
    struct TextCase {
        const char *line;
        const char *message;
    } text_cases[] = {
        {"print-text \"abc", "Unterminated double quote: ...>\"abc<.\n"},
        {"print-text 'abc", "Unterminated single quote: ...>'abc<.\n"},
        {"print-text `|abc", "Unterminated custom quote: ...>`|abc<.\n"},
        {"print-text \"a\\qb\"", "Broken string escapes: ...>\"a\\qb\"<.\n"},
    };
    for (const TextCase &c : text_cases) {
        Parsed p = text(c.line);
        EXPECT_EQ(p.result, QOV_ERROR_INVALID_PARAMETER) << c.line;
        ASSERT_GE(p.errors.size(), 3u) << c.line;
        bool found = false;
        for (const std::string &e : p.errors)
            found |= e == c.message;
        EXPECT_TRUE(found) << c.line << ": " << p.errors[0];
        EXPECT_EQ(p.errors.back(), "Command was defined at main.\n");
    }
}

}  // namespace
