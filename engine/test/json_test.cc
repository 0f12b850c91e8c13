// JSON reading and writing of node trees.
#include <gtest/gtest.h>

#include <math.h>
#include <string>

#include "misc/json.h"
#include "misc/node.h"
#include "ta/ta.h"

namespace {

struct Parsed {
    void *ctx = ta_new_context(nullptr);
    char *text = nullptr;
    char *pos = nullptr;
    qov_node node{};
    int result = 0;

    Parsed(const char *src, int depth = 10)
    {
        text = ta_xstrdup(ctx, src);
        pos = text;
        result = json_parse(ctx, &node, &pos, depth);
    }
    ~Parsed() { ta_free(ctx); }
    std::string rest() const { return pos; }
};

std::string write(qov_node *node, bool pretty = false, int *result = nullptr)
{
    char *s = nullptr;
    int r = pretty ? json_write_pretty(&s, node) : json_write(&s, node);
    if (result)
        *result = r;
    std::string out = s ? s : "";
    ta_free(s);
    return out;
}

// Compact form of what was parsed.
std::string roundtrip(const char *src, int depth = 10)
{
    Parsed p(src, depth);
    if (p.result < 0)
        return "<fail>";
    return write(&p.node) + (p.rest().empty() ? "" : "|" + p.rest());
}

TEST(Json, ParseTable)
{
    struct Case {
        const char *in;
        const char *out; // compact rewrite, "|" + what was left behind, or <fail>
    } cases[] = {
        {"{a: 1, \"b\" = [true, null,], }", "{\"a\":1,\"b\":[true,null]}"},
        {"[1, 2.5, -3e2, 0x1F, 010]", "[1,2.5,-300.0,31,8]"},
        {"[123456789012345678,1234567890123456789,-0,007,0,-12,5e0,0.5]",
         "[123456789012345678,1234567890123456789,0,7,0,-12,5.0,0.5]"},
        {"  \t\r\n 5", "5"},
        {"nullx", "null|x"},
        {"truex", "true|x"},
        {"false", "false"},
        {"-", "0|-"},
        {"12345678901234567890", "12345678901234567168.0"},
        {"1e-400", "1|e-400"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"1e999", "1|e999"},
        {"1.5e999", "1|.5e999"},
        {"\"abc", "<fail>"},
        {"\"a\\\"b\"", "\"a\\\"b\""},
        {"\"a\\\\\"", "\"a\\\\\""},
        {"\"\\e\\x41\\/\"", "\"\\u001bA/\""},
        {"\"\\q\"", "<fail>"},
        {"\"\\ud83d\"", "<fail>"},
        {"[1 2]", "<fail>"},
        {"[1,,2]", "<fail>"},
        {"{a 1}", "<fail>"},
        {"{1: 2}", "<fail>"},
        {"{a_1: {b: []}}", "{\"a_1\":{\"b\":[]}}"},
        {"{\"k\\u00e9\": 1}", "{\"k\xc3\xa9\":1}"},
        {"[", "<fail>"},
        {"", "<fail>"},
        {"\v1", "<fail>"},
        {"+1", "<fail>"},
        {"[1] tail", "[1]| tail"},
        {"{a:1,a:2}", "{\"a\":1,\"a\":2}"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(roundtrip(c.in), c.out) << "input: " << c.in;
}

TEST(Json, DepthLimit)
{
    EXPECT_EQ(roundtrip("5", 1), "5");
    EXPECT_EQ(roundtrip("[]", 1), "[]");
    EXPECT_EQ(roundtrip("[5]", 1), "<fail>");
    EXPECT_EQ(roundtrip("[5]", 2), "[5]");
    EXPECT_EQ(roundtrip("5", 0), "<fail>");
    EXPECT_EQ(roundtrip("{a:{b:[1]}}", 3), "<fail>");
    EXPECT_EQ(roundtrip("{a:{b:[1]}}", 4), "{\"a\":{\"b\":[1]}}");

    // A deep document is refused by the limit instead of exhausting the stack.
    std::string deep(100000, '[');
    EXPECT_EQ(roundtrip(deep.c_str(), 1000), "<fail>");
}

TEST(Json, StringsPointIntoTheInputUnlessEscaped)
{
    Parsed plain("[\"plain\", \"a\\u00e9b\", {key : 1, other: 2}]");
    ASSERT_EQ(plain.result, 0);
    qov_node_list *list = plain.node.u.list;
    ASSERT_EQ(list->num, 3);
    char *in = plain.text;
    size_t in_len = strlen("[\"plain\", \"a\\u00e9b\", {key : 1, other: 2}]");
    auto inside = [&](const char *p) { return p >= in && p < in + in_len; };
    EXPECT_TRUE(inside(list->values[0].u.string));
    EXPECT_STREQ(list->values[0].u.string, "plain");
    EXPECT_FALSE(inside(list->values[1].u.string));
    EXPECT_STREQ(list->values[1].u.string, "a\xc3\xa9" "b");
    qov_node_list *map = list->values[2].u.list;
    EXPECT_TRUE(inside(map->keys[0]));  // identifier followed by a space: cut in place
    EXPECT_STREQ(map->keys[0], "key");
    EXPECT_FALSE(inside(map->keys[1])); // followed by ':': copied
    EXPECT_STREQ(map->keys[1], "other");
}

TEST(Json, WriteCompactAndPretty)
{
    void *ctx = ta_new_context(nullptr);
    qov_node map;
    node_init(&map, QOV_FORMAT_NODE_MAP, nullptr);
    ta_set_parent(map.u.list, ctx);
    node_map_add_int64(&map, "a", 1);
    qov_node *arr = node_map_add(&map, "b", QOV_FORMAT_NODE_ARRAY);
    node_array_add(arr, QOV_FORMAT_FLAG)->u.flag = 1;
    EXPECT_EQ(write(&map), "{\"a\":1,\"b\":[true]}");
    EXPECT_EQ(write(&map, true), "{\n \"a\":1,\n \"b\":[\n  true\n ]\n}");

    qov_node empty;
    node_init(&empty, QOV_FORMAT_NODE_ARRAY, nullptr);
    ta_set_parent(empty.u.list, ctx);
    EXPECT_EQ(write(&empty), "[]");
    EXPECT_EQ(write(&empty, true), "[\n]");

    // A top-level string in the pretty form is written raw.
    char tab_one[] = "\t\x01";
    qov_node str{};
    str.format = QOV_FORMAT_STRING;
    str.u.string = tab_one;
    EXPECT_EQ(write(&str), "\"\\t\\u0001\"");
    EXPECT_EQ(write(&str, true), "\t\x01");

    // Formats JSON has no form for fail, at any depth, after partial output.
    qov_node osd{};
    osd.format = QOV_FORMAT_OSD_STRING;
    osd.u.string = tab_one;
    int r = 0;
    write(&osd, false, &r);
    EXPECT_EQ(r, -1);
    node_array_add(arr, QOV_FORMAT_BYTE_ARRAY);
    EXPECT_EQ(write(&map, false, &r), "{\"a\":1,\"b\":[true,");
    EXPECT_EQ(r, -1);

    // Appending keeps what the text held.
    char *s = ta_xstrdup(nullptr, "x=");
    EXPECT_EQ(json_write(&s, &empty), 0);
    EXPECT_STREQ(s, "x=[]");
    ta_free(s);
    ta_free(ctx);
}

TEST(Json, StringEscapes)
{
    struct Case {
        const char *in;
        const char *out;
        bool valid_utf8 = true;
    } cases[] = {
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"\b\t\n\f\r\x1b\x7f", "\"\\b\\t\\n\\f\\r\\u001b\x7f\""},
        {"caf\xc3\xa9 \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xf0\x9f\x98\x80\""},
        // Invalid UTF-8 is written as escapes of the bytes' Latin-1 meaning.
        {"caf\xe9", "\"caf\\u00e9\"", false},
        {"\xc0\x80|\xed\xa0\x80|\xe2\x82", "\"\\u00c0\\u0080|\\u00ed\\u00a0\\u0080|\\u00e2\\u0082\"", false},
    };
    for (const Case &c : cases) {
        qov_node n{};
        n.format = QOV_FORMAT_STRING;
        n.u.string = (char *)c.in;
        std::string out = write(&n);
        EXPECT_EQ(out, c.out) << "input: " << c.in;
        // What is written parses back, and valid text comes back unchanged.
        Parsed back(out.c_str());
        ASSERT_EQ(back.result, 0) << out;
        if (c.valid_utf8) {
            EXPECT_STREQ(back.node.u.string, c.in);
        }
    }
}

TEST(Json, DoublesReadBackEqual)
{
    const double values[] = {0.1, 1.5, 1e-7, 1e300, -2.0, 0.0, -0.0, 1.0 / 3, 5e-324,
                             1.7976931348623157e308, 123456789012345678.0, 100.0};
    for (double v : values) {
        qov_node n{};
        n.format = QOV_FORMAT_DOUBLE;
        n.u.double_ = v;
        std::string out = write(&n);
        Parsed back(out.c_str());
        ASSERT_EQ(back.result, 0) << out;
        EXPECT_EQ(back.node.format, QOV_FORMAT_DOUBLE) << out;
        EXPECT_EQ(back.node.u.double_, v) << out;
        EXPECT_EQ(signbit(back.node.u.double_), signbit(v)) << out;
        EXPECT_LT(out.size(), 26u) << out;
    }
    struct Case {
        double v;
        const char *out;
    } cases[] = {
        {0.1, "0.1"}, {2.0, "2.0"}, {1e-7, "1e-07"}, {INFINITY, "\"inf\""}, {-INFINITY, "\"-inf\""},
        {NAN, "\"nan\""},
    };
    for (const Case &c : cases) {
        qov_node n{};
        n.format = QOV_FORMAT_DOUBLE;
        n.u.double_ = c.v;
        EXPECT_EQ(write(&n), c.out);
    }
}

TEST(Json, DocumentRoundTrip)
{
    const char *doc = "{\"name\":\"x\\ny\",\"list\":[1,-2,3.25,true,false,null,{},[]],"
                      "\"nested\":{\"deep\":{\"k\":\"\xe2\x82\xac\"}},\"big\":9007199254740993}";
    Parsed first(doc);
    ASSERT_EQ(first.result, 0);
    std::string once = write(&first.node);
    EXPECT_EQ(once, doc);
    Parsed second(once.c_str());
    ASSERT_EQ(second.result, 0);
    EXPECT_TRUE(equal_qov_node(&first.node, &second.node));
    Parsed pretty(write(&first.node, true).c_str());
    ASSERT_EQ(pretty.result, 0);
    EXPECT_TRUE(equal_qov_node(&first.node, &pretty.node));
}

} // namespace
