// Building, looking up and comparing node trees.
#include <gtest/gtest.h>

#include <math.h>

#include "misc/json.h"
#include "misc/node.h"
#include "ta/ta.h"

namespace {

TEST(Node, BuildingMakesOneAllocatorTree)
{
    void *ctx = ta_new_context(nullptr);
    qov_node root;
    node_init(&root, QOV_FORMAT_NODE_MAP, nullptr);
    ta_set_parent(root.u.list, ctx);
    node_map_add_string(&root, "s", "text");
    node_map_add_bstr(&root, "b", bstr0("bytes"));
    node_map_add_int64(&root, "i", -5);
    node_map_add_double(&root, "d", 2.5);
    node_map_add_flag(&root, "f", true);
    qov_node *arr = node_map_add(&root, "a", QOV_FORMAT_NODE_ARRAY);
    for (int n = 0; n < 10; n++)
        node_array_add(arr, QOV_FORMAT_INT64)->u.int64 = n;
    qov_node *ba = node_array_add(arr, QOV_FORMAT_BYTE_ARRAY);
    EXPECT_EQ(ba->u.ba->data, nullptr);
    EXPECT_EQ(ba->u.ba->size, 0u);
    node_map_badd(&root, bstr_from("key\0x", 5), QOV_FORMAT_NONE);

    char *s = nullptr;
    ASSERT_EQ(json_write(&s, &root), -1); // byte arrays have no JSON form
    ta_free(s);

    qov_node_list *list = root.u.list;
    ASSERT_EQ(list->num, 7);
    EXPECT_STREQ(list->keys[6], "key");
    EXPECT_EQ(node_map_get(&root, "i")->u.int64, -5);
    EXPECT_STREQ(node_map_get(&root, "b")->u.string, "bytes");
    EXPECT_EQ(node_map_bget(&root, bstr0("a"))->u.list->num, 11);
    EXPECT_EQ(node_map_get(&root, "missing"), nullptr);
    // Adding to a map moves its values: look the array up again.
    arr = node_map_get(&root, "a");
    EXPECT_EQ(node_map_get(arr, "a"), nullptr); // not a map
    // Payloads hang under the list of the node that contains them.
    EXPECT_EQ(ta_get_size(list->keys) / sizeof(char *) >= 7, true);
    ta_free(ctx); // frees the whole tree (the leak check of the sanitizer build proves it)
}

TEST(Node, MapLookupUsesTheFirstOfEqualKeys)
{
    qov_node root;
    node_init(&root, QOV_FORMAT_NODE_MAP, nullptr);
    node_map_add_int64(&root, "k", 1);
    node_map_add_int64(&root, "k", 2);
    node_map_add_int64(&root, "kk", 3);
    EXPECT_EQ(node_map_get(&root, "k")->u.int64, 1);
    EXPECT_EQ(node_map_bget(&root, bstr_from("kkx", 2))->u.int64, 3);
    ta_free(root.u.list);
}

struct Doc {
    char *text;
    qov_node node{};
    explicit Doc(const char *json)
    {
        text = ta_xstrdup(nullptr, json);
        char *p = text;
        EXPECT_EQ(json_parse(text, &node, &p, 10), 0) << json;
    }
    ~Doc() { ta_free(text); }
};

TEST(Node, Equality)
{
    struct Case {
        const char *a, *b;
        bool equal;
    } cases[] = {
        {"{a:1,b:[true,\"x\"]}", "{\"a\":1,\"b\":[true,\"x\"]}", true},
        {"{a:1,b:2}", "{b:2,a:1}", false}, // order matters
        {"[1]", "[1.0]", false},           // formats differ
        {"[0.0]", "[-0.0]", true},
        {"[1,2]", "[1,2,3]", false},
        {"{a:1}", "{b:1}", false},
        {"null", "null", true},
        {"\"x\"", "\"y\"", false},
        {"[true]", "[false]", false},
    };
    for (const Case &c : cases) {
        Doc a(c.a), b(c.b);
        EXPECT_EQ(equal_qov_node(&a.node, &b.node), c.equal) << c.a << " vs " << c.b;
    }

    qov_node nan_node{};
    nan_node.format = QOV_FORMAT_DOUBLE;
    nan_node.u.double_ = NAN;
    EXPECT_FALSE(equal_qov_node(&nan_node, &nan_node));

    unsigned char bytes1[] = {1, 2, 3}, bytes2[] = {1, 2, 4};
    qov_byte_array ba1 = {bytes1, 3}, ba2 = {bytes2, 3}, ba3 = {bytes1, 2};
    qov_byte_array *p1 = &ba1, *p2 = &ba2, *p3 = &ba3;
    EXPECT_TRUE(equal_qov_value(&p1, &p1, QOV_FORMAT_BYTE_ARRAY));
    EXPECT_FALSE(equal_qov_value(&p1, &p2, QOV_FORMAT_BYTE_ARRAY));
    EXPECT_FALSE(equal_qov_value(&p1, &p3, QOV_FORMAT_BYTE_ARRAY));

    Doc x("[1]");
    EXPECT_TRUE(equal_qov_value(&x.node, &x.node, QOV_FORMAT_NODE));
}

TEST(NodeDeathTest, MisuseStopsTheProgram)
{
    qov_node n{};
    EXPECT_DEATH(node_init(&n, QOV_FORMAT_STRING, nullptr), "format == QOV_FORMAT_NODE_MAP");
    node_init(&n, QOV_FORMAT_INT64, nullptr);
    EXPECT_DEATH(node_array_add(&n, QOV_FORMAT_NONE), "dst->format == QOV_FORMAT_NODE_ARRAY");
    EXPECT_DEATH(node_map_add(&n, "k", QOV_FORMAT_NONE), "dst->format == QOV_FORMAT_NODE_MAP");
    EXPECT_DEATH(node_map_add(&n, nullptr, QOV_FORMAT_NONE), "key");
    qov_node parent{};
    parent.format = QOV_FORMAT_INT64;
    EXPECT_DEATH(node_init(&n, QOV_FORMAT_NONE, &parent), "parent->format");
    EXPECT_DEATH(equal_qov_value(&n.u, &n.u, (qov_format)42), "unreachable");
}

} // namespace
