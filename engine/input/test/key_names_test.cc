// Key texts to codes and back.
#include <gtest/gtest.h>

#include <string>

#include "input/key_names.h"
#include "input/keycodes.h"
#include "ta/ta.h"

namespace {

struct KeyCase {
    const char *text;
    int code;
};

TEST(KeyNames, TextsToCodes)
{
    const KeyCase cases[] = {
        {"a", 'a'},
        {"Shift+a", 'A'},
        {"shift+A", 'A'},
        {"Shift+ENTER", QV_KEY_MODIFIER_SHIFT | QV_KEY_ENTER},
        {"Ctrl++", QV_KEY_MODIFIER_CTRL | '+'},
        {"+", '+'},
        {"Alt+-", QV_KEY_MODIFIER_ALT | '-'},
        {"Shift+1", '1'},
        {"0x41", 'A'},
        {"0x100000000", -1},
        {"0x", -1},
        {"SPACE", ' '},
        {"space", ' '},
        {"SHARP", '#'},
        {"IDEOGRAPHIC_SPACE", 0x3000},
        {"Ctrl+Alt+Meta+Shift+x", QV_KEY_MODIFIER_CTRL | QV_KEY_MODIFIER_ALT | QV_KEY_MODIFIER_META | 'X'},
        {"ä", 0xE4},
        {"MBTN_LEFT", 0xe000a0},
        {"MBTN_LEFT_DBL", 0xa000c0},
        {"MOUSE_MOVE", 0xa20001},
        {"CLOSE_WIN", 0x220000},
        {"UNMAPPED", 0x220004},
        {"ANY_UNICODE", 0x220005},
        {"KP_DIVIDE", 0x20007a},
        {"F24", 0x200058},
        {"ZOOMOUT", 0x20003d},
        {"GAMEPAD_RIGHT_STICK_RIGHT", 0x200108},
        {"XF86_NEXT", 0x200028},
        {"AXIS_UP", 0xe000a3},
        {"Hyper+a", -1},
        {"ab", -1},
        {"", -1},
        {"NOSUCHKEY", -1},
    };
    for (const KeyCase &c : cases)
        EXPECT_EQ(qv_input_get_key_from_name(c.text), c.code) << c.text;
}

TEST(KeyNames, CodesToTexts)
{
    const KeyCase cases[] = {
        {"SPACE", ' '},
        {"a", 'a'},
        {"Shift+ENTER", QV_KEY_MODIFIER_SHIFT | QV_KEY_ENTER},
        {"Ctrl+Alt+x", QV_KEY_MODIFIER_CTRL | QV_KEY_MODIFIER_ALT | 'x'},
        {"SHARP", '#'},
        {"PAUSE", 0x200023},
        {"MBTN_LEFT", QV_MBTN_LEFT},
        {"\xc3\xa4", 0xE4},
        {"0x1fffff", 0x1FFFFF},
    };
    for (const KeyCase &c : cases) {
        char *name = qv_input_get_key_name(nullptr, c.code);
        EXPECT_STREQ(name, c.text);
        ta_free(name);
    }
}

TEST(KeyNames, EveryNameRoundTrips)
{
    char **list = qv_get_key_list(nullptr);
    int count = 0;
    for (int n = 0; list[n]; n++, count++) {
        int code = qv_input_get_key_from_name(list[n]);
        ASSERT_GE(code, 0) << list[n];
        char *name = qv_input_get_key_name(nullptr, code);
        EXPECT_EQ(qv_input_get_key_from_name(name), code) << list[n] << " -> " << name;
        ta_free(name);
    }
    EXPECT_EQ(count, 188);
    ta_free(list);
}

TEST(KeyNames, Sequences)
{
    struct SeqCase {
        const char *text;
        bool ok;
        std::string names;
    } cases[] = {
        {"g-p", true, "g-p"},
        {"--a", true, "--a"},
        {"a--", true, "a--"},
        {"-", true, "-"},
        {"Ctrl+--x", true, "Ctrl+--x"},
        {"a-", false, ""},
        {"a-NOSUCH", false, ""},
        {"a-b-c-d-e-f-g-h-i-j-k-l-m-n-o-p", true, "a-b-c-d-e-f-g-h-i-j-k-l-m-n-o-p"},
        {"a-b-c-d-e-f-g-h-i-j-k-l-m-n-o-p-q", false, ""},
    };
    for (const SeqCase &c : cases) {
        char *text = ta_xstrdup(nullptr, c.text);
        int keys[QV_MAX_KEY_DOWN];
        int num = 0;
        bool ok = qv_input_get_keys_from_string(text, QV_MAX_KEY_DOWN, &num, keys);
        EXPECT_EQ(ok, c.ok) << c.text;
        if (ok) {
            char *names = qv_input_get_key_combo_name(nullptr, keys, num);
            EXPECT_EQ(names, c.names) << c.text;
            ta_free(names);
        }
        ta_free(text);
    }
}

}  // namespace
