// The touch and tablet rows: the state the input layer keeps (no back end of
// this system reports touch or tablet events; the rows read what was fed).
#include <stdio.h>

#include "input/input.h"
#include "misc/node.h"
#include "player/core.h"
#include "player/properties.h"
#include "player/properties_params.h"

namespace {

struct touch_points {
    int num;
    int xs[QV_INPUT_MAX_TOUCH], ys[QV_INPUT_MAX_TOUCH], ids[QV_INPUT_MAX_TOUCH];
};

int touch_item(int index, int action, void *arg, void *ctx)
{
    touch_points *t = (touch_points *)ctx;
    m_sub_property props[] = {
        {.name = "x", .type = {.type = &m_option_type_int}, .value = {.int_ = t->xs[index]}},
        {.name = "y", .type = {.type = &m_option_type_int}, .value = {.int_ = t->ys[index]}},
        {.name = "id", .type = {.type = &m_option_type_int}, .value = {.int_ = t->ids[index]}},
        {},
    };
    return m_property_read_sub(props, action, arg);
}

int prop_touch_pos(void *ctx, m_property *, int action, void *arg)
{
    touch_points t = {};
    int all = qv_input_get_touch_pos(((QVContext *)ctx)->input, QV_INPUT_MAX_TOUCH, t.xs, t.ys, t.ids);
    t.num = all < QV_INPUT_MAX_TOUCH ? all : QV_INPUT_MAX_TOUCH;
    return m_property_read_list(action, arg, t.num, touch_item, &t);
}

const char *pressed(bool down)
{
    return down ? "pressed" : "released";
}

int prop_tablet_pos(void *ctx, m_property *, int action, void *arg)
{
    qv_tablet_state s = qv_input_get_tablet_pos(((QVContext *)ctx)->input);
    qov_node map;
    node_init(&map, QOV_FORMAT_NODE_MAP, nullptr);
    node_map_add_int64(&map, "x", s.x);
    node_map_add_int64(&map, "y", s.y);
    node_map_add_flag(&map, "tool-in-proximity", s.tool_in_proximity);
    node_map_add_string(&map, "tool-tip", s.tool_tip ? "down" : "up");
    node_map_add_string(&map, "tool-stylus-btn1", pressed(s.tool_stylus_btn[0]));
    node_map_add_string(&map, "tool-stylus-btn2", pressed(s.tool_stylus_btn[1]));
    node_map_add_string(&map, "tool-stylus-btn3", pressed(s.tool_stylus_btn[2]));
    node_map_add_flag(&map, "pad-focus", s.pad_focus);
    qov_node *btns = node_map_add(&map, "pad-btns", QOV_FORMAT_NODE_MAP);
    for (int n = 0; n < s.pad_btns_count && n < QV_INPUT_MAX_PAD_BUTTONS; n++) {
        char key[12];
        snprintf(key, sizeof(key), "%d", n + 1);
        node_map_add_string(btns, key, pressed(s.pad_btns[n]));
    }
    return qv_property_node_map(action, arg, &map);
}

} // namespace

const m_property qv_input_state_properties[] = {
    {.name = "touch-pos", .call = prop_touch_pos},
    {.name = "tablet-pos", .call = prop_tablet_pos},
    {},
};
