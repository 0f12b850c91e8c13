// input.conf text, sections and the lookup of bindings.
#include <gtest/gtest.h>

#include "input/builtin_bindings.h"
#include "input/test/input_fixture.h"
#include "misc/node.h"
#include "test/support/temp_dir.h"

namespace qov_test {

int64_t InputFixture::clock_ns;

namespace {

using Bindings = InputFixture;
using Strings = std::vector<std::string>;

int count_bindings(qv_input_ctx *ictx, bool builtin)
{
    qov_node list;
    qv_input_get_bindings(ictx, nullptr, &list);
    int n = 0;
    for (int i = 0; i < list.u.list->num; i++) {
        qov_node *weak = node_map_get(&list.u.list->values[i], "is_weak");
        if (weak && weak->u.flag == builtin)
            n++;
    }
    ta_free(list.u.list);
    return n;
}

TEST_F(Bindings, BuiltinTextHasEveryBinding)
{
    qv_input_load_config(ictx, false);
    EXPECT_EQ(count_bindings(ictx, true), 192) << logs.text();
    EXPECT_EQ(count_bindings(ictx, false), 0);
    key("SPACE");
    key("Ctrl+c");
    key("WHEEL_UP");
    EXPECT_EQ(take(), (Strings{"cycle pause", "quit 4", "add volume 2"}));
}

TEST_F(Bindings, UserBindingWinsOverBuiltin)
{
    qv_input_load_config(ictx, false);
    conf("SPACE quit\n");
    key("SPACE");
    EXPECT_EQ(take(), (Strings{"quit"}));

    ictx->opts.default_bindings = false;
    key("p");
    EXPECT_EQ(take(), Strings{});
    EXPECT_NE(logs.text().find("No key binding found for key 'p'."), std::string::npos);
}

TEST_F(Bindings, LongerSequenceWins)
{
    qv_input_load_config(ictx, false);
    key("g");
    key("p");
    EXPECT_EQ(take(), (Strings{"script-binding select/select-playlist"}));
    key("p");  // the sequence is used up: p alone
    EXPECT_EQ(take(), (Strings{"cycle pause"}));
}

TEST_F(Bindings, ExclusiveSectionHidesEverythingBelow)
{
    conf("a quit\nb cycle pause\n");
    qv_input_define_section(ictx, (char *)"menu", (char *)"menu-src", (char *)"a show-text menu\n", false,
                            (char *)"client");
    qv_input_enable_section(ictx, (char *)"menu", QV_INPUT_EXCLUSIVE);
    key("a");
    key("b");
    EXPECT_EQ(take(), (Strings{"show-text menu"}));

    qv_input_disable_section(ictx, (char *)"menu");
    key("a");
    EXPECT_EQ(take(), (Strings{"quit"}));

    qv_input_enable_section(ictx, (char *)"menu", 0);
    qv_input_remove_sections_by_owner(ictx, (char *)"client");
    key("a");
    EXPECT_EQ(take(), (Strings{"quit"}));
}

TEST_F(Bindings, SectionNamedInTheLine)
{
    conf("x {myscript} cycle pause\ny {broken cycle pause\n");
    key("x");
    EXPECT_EQ(take(), Strings{});  // myscript is not enabled
    qv_input_enable_section(ictx, (char *)"myscript", 0);
    key("x");
    EXPECT_EQ(take(), (Strings{"cycle pause"}));
    key("y");  // no "}": the line stays in default, unchanged
    EXPECT_EQ(take(), Strings{});
}

TEST_F(Bindings, BadLinesAreSkipped)
{
    logs.text();
    EXPECT_EQ(qv_input_parse_config_text(ictx, bstr0("# comment\n\na\nNOKEY quit\ndefault-bindings stop\nb quit\n"),
                                         "in.conf", false),
              1);
    std::string log = logs.text();
    EXPECT_NE(log.find("Unfinished key binding: a at in.conf:3"), std::string::npos) << log;
    EXPECT_NE(log.find("Unknown key 'NOKEY' at in.conf:4"), std::string::npos) << log;
    EXPECT_NE(log.find("Broken line: default-bindings stop at in.conf:5"), std::string::npos) << log;
    key("b");
    EXPECT_EQ(take(), (Strings{"quit"}));
}

TEST_F(Bindings, InvalidCommandIsReportedAtTheKey)
{
    conf("c no-such-command\n");
    logs.text();
    key("c");
    EXPECT_EQ(take(), Strings{});
    EXPECT_NE(logs.text().find("Invalid command for key binding 'c': 'no-such-command'"), std::string::npos);
}

TEST_F(Bindings, FilesWithByteOrderMarkAndSizeLimit)
{
    TempDir dir;
    std::string ok = dir.write("input.conf", "\xEF\xBB\xBF" "a quit\n");
    EXPECT_TRUE(qv_input_load_config_file(ictx, ok.c_str()));
    key("a");
    EXPECT_EQ(take(), (Strings{"quit"}));

    std::string big = dir.write("big.conf", std::string(1000001, '#'));
    EXPECT_FALSE(qv_input_load_config_file(ictx, big.c_str()));
    EXPECT_FALSE(qv_input_load_config_file(ictx, (dir / "missing.conf").c_str()));
    EXPECT_NE(logs.text().find("Error reading input config file"), std::string::npos);
}

TEST_F(Bindings, BindKeyAndUnmapped)
{
    EXPECT_FALSE(qv_input_bind_key(ictx, "NOKEY", bstr0("quit"), nullptr));
    EXPECT_TRUE(qv_input_bind_key(ictx, "k", bstr0("quit 3"), nullptr));
    conf("UNMAPPED ignore\nANY_UNICODE show-text any\n");
    key("k");
    key("F1");  // UNMAPPED: ignore, nothing queued
    EXPECT_EQ(take(), (Strings{"show-text any"}));
    key("Ctrl+k");
    EXPECT_EQ(take(), Strings{});
}

}  // namespace
}  // namespace qov_test
