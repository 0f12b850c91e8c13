// Natural order of file names.
#include <gtest/gtest.h>

#include "misc/natural_sort.h"

namespace {

TEST(NaturalSort, Table)
{
    struct Case {
        const char *a, *b;
        int want;
    } cases[] = {
        {"file2", "file10", -1},
        {"file10", "file9", 1},
        {"a01", "a1", 0},
        {"a001b", "a1c", -1},
        {"B", "b", 0},
        {"abc", "abcd", -1},
        {"", "", 0},
        {"", "a", -1},
        {"x00", "x0", 0},        // runs of only zeros are equal
        {"x0", "x", 1},
        {"v1.10", "v1.9", 1},
        {"track 3 b", "track 03 a", 1},
        {"12345678901234567890", "12345678901234567891", -1}, // longer than any integer type
        {"9", "a", -1},
        {"Z", "a", 1},
        {"_", "a", -1},          // '_' < 'a' once case is folded
        {"\xC3\xA9", "e", 1},    // bytes above ASCII compare unsigned
        {"ep 2 part 10", "ep 2 part 9", 1},
    };
    for (auto &c : cases) {
        EXPECT_EQ(qv_natural_sort_cmp(c.a, c.b), c.want) << "'" << c.a << "' vs '" << c.b << "'";
        EXPECT_EQ(qv_natural_sort_cmp(c.b, c.a), -c.want) << "'" << c.b << "' vs '" << c.a << "'";
    }
}

} // namespace
