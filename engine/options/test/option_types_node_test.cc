// The "Complex" option type holding a whole node value.
#include "misc/json.h"
#include "options/test/option_values.h"

using namespace optest;

namespace {

const m_option node_row = [] {
    m_option o;
    o.name = "opt";
    o.type = &m_option_type_node;
    return o;
}();

TEST(OptionTypesNode, SetGetAndPrint)
{
    void *ctx = ta_new_context(nullptr);
    qov_node map;
    node_init(&map, QOV_FORMAT_NODE_MAP, nullptr);
    ta_set_parent(map.u.list, ctx);
    node_map_add_string(&map, "name", "x\ty");
    node_map_add_double(&map, "d", 0.1);
    qov_node *arr = node_map_add(&map, "list", QOV_FORMAT_NODE_ARRAY);
    node_array_add(arr, QOV_FORMAT_FLAG)->u.flag = 1;

    Value v(node_row);
    EXPECT_EQ(m_option_set_node_or_string(nullptr, &node_row, "opt", &v.v, &map), 1);
    ta_free(ctx); // the option owns its own copy
    EXPECT_EQ(print(node_row, &v.v), "{\"name\":\"x\\ty\",\"d\":0.1,\"list\":[true]}");
    EXPECT_EQ(pretty(node_row, &v.v), "{\n \"name\":\"x\\ty\",\n \"d\":0.1,\n \"list\":[\n  true\n ]\n}");

    void *ctx2 = ta_new_context(nullptr);
    qov_node got = {};
    EXPECT_EQ(m_option_type_node.get(&node_row, ctx2, &got, &v.v), 1);
    EXPECT_TRUE(equal_qov_node(&got, &v.v.node));
    EXPECT_NE(got.u.list->values[0].u.string, v.v.node.u.list->values[0].u.string);
    EXPECT_NE(got.u.list->keys[0], v.v.node.u.list->keys[0]);
    ta_free(ctx2);

    Value copy(node_row);
    m_option_type_node.copy(&node_row, &copy.v, &v.v);
    EXPECT_TRUE(m_option_type_node.equal(&node_row, &copy.v, &v.v));
    v.clear();
    EXPECT_EQ(v.v.node.format, QOV_FORMAT_NONE);
    EXPECT_EQ(print(node_row, &copy.v), "{\"name\":\"x\\ty\",\"d\":0.1,\"list\":[true]}");
}

TEST(OptionTypesNode, PayloadsAndRefusals)
{
    // Byte arrays: freeing the value releases the bytes (the leak check of the
    // sanitizer build proves it).
    unsigned char bytes[] = {1, 2, 3};
    qov_byte_array ba = {bytes, sizeof(bytes)};
    qov_node n = {};
    n.format = QOV_FORMAT_BYTE_ARRAY;
    n.u.ba = &ba;
    Value v(node_row);
    EXPECT_EQ(m_option_type_node.set(&node_row, &v.v, &n), 1);
    EXPECT_NE(v.v.node.u.ba->data, (void *)bytes);
    EXPECT_EQ(memcmp(v.v.node.u.ba->data, bytes, 3), 0);
    EXPECT_EQ(node_get_alloc(&v.v.node), v.v.node.u.ba);
    EXPECT_EQ(print(node_row, &v.v), "<null>"); // no JSON form
    v.clear();

    qov_node nested = {};
    nested.format = QOV_FORMAT_NODE;
    EXPECT_EQ(m_option_type_node.set(&node_row, &v.v, &nested), 1);
    EXPECT_EQ((int)v.v.node.format, -1);
    v.v.node.format = QOV_FORMAT_NONE;

    for (const char *text : {"", "1", "{\"a\":1}", "[]"}) {
        EXPECT_EQ(parse(node_row, text, v), -3) << text;
        EXPECT_EQ(v.v.node.format, QOV_FORMAT_NONE);
    }
    // A string node goes through the text parser, which refuses it.
    qov_node s = {};
    s.format = QOV_FORMAT_STRING;
    s.u.string = (char *)"x";
    EXPECT_EQ(m_option_set_node_or_string(nullptr, &node_row, "opt", &v.v, &s), -3);
}

} // namespace
