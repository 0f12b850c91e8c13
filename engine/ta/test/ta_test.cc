#include "ta/ta.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "test/support/process.h"

namespace {

// Records destructor calls by block name.
std::vector<std::string> *g_freed;

void record_destructor(void *p)
{
    g_freed->push_back(*(const char **)p);
}

void *named_block(void *parent, const char *name)
{
    const char **p = (const char **)ta_alloc_size(parent, sizeof(char *));
    *p = name;
    ta_set_destructor(p, record_destructor);
    return p;
}

class TaTree : public ::testing::Test {
protected:
    void SetUp() override { g_freed = &freed; }
    void TearDown() override { g_freed = nullptr; }
    std::vector<std::string> freed;
};

TEST_F(TaTree, DestructorRunsBeforeChildrenNewestChildFirst)
{
    void *parent = named_block(nullptr, "parent");
    void *first = named_block(parent, "first");
    named_block(parent, "second");
    named_block(parent, "third");
    named_block(first, "grandchild");
    ta_free(parent);
    EXPECT_EQ(freed, (std::vector<std::string>{"parent", "third", "second", "first", "grandchild"}));
}

TEST_F(TaTree, ReparentingTheFirstChildHandsTheParentOn)
{
    void *p = named_block(nullptr, "p");
    void *q = named_block(nullptr, "q");
    named_block(p, "a");
    void *b = named_block(p, "b");  // now p's first child
    ta_set_parent(b, q);
    // p's remaining child must record p and pass the header checks.
    void *c = named_block(p, "c");
    ta_set_parent(c, nullptr);
    ta_free(c);
    ta_free(p);
    EXPECT_EQ(freed, (std::vector<std::string>{"c", "p", "a"}));
    freed.clear();
    ta_free(q);
    EXPECT_EQ(freed, (std::vector<std::string>{"q", "b"}));
}

TEST_F(TaTree, StealMovesAMiddleChild)
{
    void *p = named_block(nullptr, "p");
    named_block(p, "a");
    void *b = named_block(p, "b");
    named_block(p, "c");
    void *q = named_block(nullptr, "q");
    EXPECT_EQ(ta_steal_(q, b), b);
    ta_free(p);
    EXPECT_EQ(freed, (std::vector<std::string>{"p", "c", "a"}));
    freed.clear();
    ta_free(q);
    EXPECT_EQ(freed, (std::vector<std::string>{"q", "b"}));
}

TEST_F(TaTree, MovingReallocKeepsEveryLink)
{
    void *parent = named_block(nullptr, "parent");
    named_block(parent, "older");
    char *mid = (char *)ta_alloc_size(parent, 16);
    named_block(parent, "newer");
    named_block(mid, "kid");
    strcpy(mid, "payload");
    void *orig = mid;
    // Grow until the block moves (a large size forces it).
    mid = (char *)ta_realloc_size(nullptr, mid, 1 << 20);
    ASSERT_NE(mid, nullptr);
    EXPECT_NE((void *)mid, orig) << "the block did not move";
    EXPECT_STREQ(mid, "payload");
    EXPECT_EQ(ta_get_size(mid), 1u << 20);
    // Also resize a block that is its parent's first child.
    void *first = ta_alloc_size(parent, 8);
    first = ta_realloc_size(nullptr, first, 1 << 20);
    ta_free(parent);
    EXPECT_EQ(freed, (std::vector<std::string>{"parent", "newer", "kid", "older"}));
}

TEST_F(TaTree, FreeChildrenKeepsTheBlock)
{
    void *p = named_block(nullptr, "p");
    named_block(p, "a");
    named_block(p, "b");
    ta_free_children(p);
    EXPECT_EQ(freed, (std::vector<std::string>{"b", "a"}));
    named_block(p, "c");
    ta_free(p);
    EXPECT_EQ(freed, (std::vector<std::string>{"b", "a", "p", "c"}));
}

TEST(Ta, NullAndSizeEdges)
{
    ta_free(nullptr);
    ta_free_children(nullptr);
    ta_set_destructor(nullptr, nullptr);
    ta_set_parent(nullptr, nullptr);
    EXPECT_EQ(ta_get_size(nullptr), 0u);
    EXPECT_EQ(ta_dbg_set_loc(nullptr, "x"), nullptr);

    void *parent = ta_new_context(nullptr);
    EXPECT_EQ(ta_get_size(parent), 0u);
    char *z = (char *)ta_zalloc_size(parent, 64);
    for (int i = 0; i < 64; i++)
        ASSERT_EQ(z[i], 0);
    EXPECT_EQ((uintptr_t)z % 16, 0u);
    EXPECT_EQ(ta_realloc_size(nullptr, z, 64), z);  // same size: same block
    void *fresh = ta_realloc_size(parent, nullptr, 5);  // null block: allocated under parent
    EXPECT_EQ(ta_get_size(fresh), 5u);
    EXPECT_EQ(ta_realloc_size(nullptr, fresh, 0), nullptr);  // size 0 frees

    // Requests at the limit fail without touching the system allocator.
    const size_t limit = SIZE_MAX - 80;
    EXPECT_EQ(ta_alloc_size(parent, limit), nullptr);
    EXPECT_EQ(ta_zalloc_size(parent, SIZE_MAX), nullptr);
    char *keep = (char *)ta_alloc_size(parent, 4);
    memcpy(keep, "abc", 4);
    EXPECT_EQ(ta_realloc_size(nullptr, keep, limit), nullptr);
    EXPECT_STREQ(keep, "abc");
    EXPECT_EQ(ta_get_size(keep), 4u);
    ta_free(parent);
}

TEST(Ta, ArraySizes)
{
    EXPECT_EQ(ta_calc_prealloc_elems(0), 2u);
    EXPECT_EQ(ta_calc_prealloc_elems(5), 12u);
    EXPECT_EQ(ta_calc_prealloc_elems(((size_t)1 << 63) - 3), SIZE_MAX - 3);
    EXPECT_EQ(ta_calc_prealloc_elems(((size_t)1 << 63) - 2), SIZE_MAX);
    EXPECT_EQ(ta_calc_array_size(8, 10), 80u);
    EXPECT_EQ(ta_calc_array_size(8, SIZE_MAX / 4), SIZE_MAX);

    void *ctx = ta_new_context(nullptr);
    int *arr = nullptr;
    int n = 0;
    for (int i = 0; i < 1000; i++)
        QV_TARRAY_APPEND(ctx, arr, n, i * 3);
    EXPECT_EQ(n, 1000);
    EXPECT_EQ(arr[999], 2997);
    EXPECT_EQ(ta_get_size(arr) / sizeof(int), 1022u);  // 2 -> 6 -> 14 -> ... -> 1022
    ta_free(ctx);
}

TEST(TaStrings, CopiesAndAppends)
{
    void *ctx = ta_new_context(nullptr);
    EXPECT_EQ(ta_strdup(ctx, nullptr), nullptr);
    EXPECT_STREQ(ta_strndup(ctx, "abcdef", 3), "abc");
    EXPECT_EQ(ta_get_size(ta_strndup(ctx, "ab", 10)), 3u);
    EXPECT_EQ(ta_memdup(ctx, nullptr, 0), nullptr);
    EXPECT_EQ(memcmp(ta_memdup(ctx, "x\0y", 3), "x\0y", 3), 0);
    EXPECT_STREQ(ta_asprintf(ctx, "%d-%s", 7, "z"), "7-z");

    char *s = nullptr;
    EXPECT_TRUE(ta_strdup_append(&s, nullptr));
    EXPECT_EQ(s, nullptr);  // null onto null stays null
    EXPECT_TRUE(ta_strdup_append(&s, ""));
    ASSERT_NE(s, nullptr);  // an empty text makes an empty string
    EXPECT_STREQ(s, "");
    EXPECT_TRUE(ta_strdup_append(&s, "ab"));
    EXPECT_TRUE(ta_asprintf_append(&s, "%s%d", "c", 1));
    EXPECT_STREQ(s, "abc1");
    ta_free(s);

    char *f = nullptr;
    EXPECT_TRUE(ta_asprintf_append(&f, "%s", ""));
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f, "");
    ta_free(f);

    // The _buffer forms append at size - 1, whatever strlen says.
    char *b = ta_strdup(nullptr, "abc");
    b[1] = '\0';
    b = ta_talloc_strdup_append_buffer(b, "d");
    EXPECT_EQ(memcmp(b, "a\0cd", 5), 0);
    b = ta_talloc_strdup_append(b, "e");
    EXPECT_STREQ(b, "ae");
    ta_free(b);
    ta_free(ctx);
}

TEST(TaDeathTest, CorruptedHeaderStopsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            char *p = (char *)ta_alloc_size(nullptr, 16);
            memset(p - 32, 0x55, 32);  // an underrun over the header's tail
            ta_free(p);
        },
        "ta/ta.cc:[0-9]+: ta_dbg_check_header: Assertion `h->canary == CANARY' failed.");
    EXPECT_DEATH(ta_memdup(nullptr, nullptr, 4), "Assertion `!size' failed.");
}

// Replaces the 20-column pointer field of each report row by "<ptr>".
std::string mask_pointers(const std::string &report)
{
    static const std::regex pointer_field("0x[0-9a-f]+ *");
    std::string out, line;
    std::istringstream in(report);
    while (std::getline(in, line)) {
        std::string field = line.size() > 22 ? line.substr(2, 20) : "";
        if (line.rfind("  0x", 0) == 0 && std::regex_match(field, pointer_field))
            line = "  <ptr>" + std::string(15, ' ') + line.substr(22);
        out += line + "\n";
    }
    return out;
}

std::string row(const char *ptr, size_t bytes, size_t child_bytes, const char *name)
{
    char buf[200];
    snprintf(buf, sizeof(buf), "  %-20s %10zu %10zu  %s\n", ptr, bytes, child_bytes, name);
    return buf;
}

TEST(TaLeakReport, ListsUnfreedBlocksAtExit)
{
    auto r = qov_test::run_process({qov_test::test_program("engine_ta_leaks")},
                                   {"QOV_LEAK_REPORT=1"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Roots and first-attached children are listed with their subtree's bytes;
    // control bytes and bytes above 0x7F of a string's text print as '.'.
    EXPECT_EQ(mask_pointers(r.err),
              std::string("Blocks not freed:\n") +
                  "  Ptr                       Bytes   C. Bytes  Name\n" +
                  row("<ptr>", 10, 7, "player/root.cc:12") + row("<ptr>", 3, 0, "child-first") +
                  row("<ptr>", 15, 0, "'line1.line2\x7f..'") + "32 bytes in 4 blocks.\n");
}

TEST(TaLeakReport, SilentWhenOffOrNothingLeaks)
{
    for (const char *value : {"0", "yes", ""}) {
        auto r = qov_test::run_process({qov_test::test_program("engine_ta_leaks")},
                                       {std::string("QOV_LEAK_REPORT=") + value});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "") << "QOV_LEAK_REPORT=" << value;
    }
    auto r = qov_test::run_process({qov_test::test_program("engine_ta_leaks"), "clean"},
                                   {"QOV_LEAK_REPORT=1"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

}  // namespace
