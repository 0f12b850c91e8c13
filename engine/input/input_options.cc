// The input option group, mounted in the root options without a prefix.
#include "input/input_options.h"

#include "input/cmd.h"
#include "input/input_internal.h"
#include "options/tables/rows.h"

#undef OPT_BASE_STRUCT
#define OPT_BASE_STRUCT qv_input_opts

static const struct m_option input_rows[] = {
    {OPT("input-conf", string, OPTF_FILE, config_file)},
    {OPT("input-ar-delay", int, 0, ar_delay)},
    {OPT("input-ar-rate", int, 0, ar_rate)},
    {OPT_NO_STORAGE("input-keylist", print_fn, OPTF_NO_CONFIG_FILE | OPTF_PRE_PARSE | OPTF_NO_PROPERTY),
     .priv = (const void *)&qv_print_key_list},
    {OPT_NO_STORAGE("input-cmdlist", print_fn, OPTF_NO_CONFIG_FILE | OPTF_PRE_PARSE | OPTF_NO_PROPERTY),
     .priv = (const void *)&qv_print_cmd_list},
    {OPT("input-default-bindings", bool, 0, default_bindings)},
    {OPT("input-builtin-bindings", bool, 0, builtin_bindings)},
    {OPT("input-builtin-dragging", bool, 0, builtin_dragging)},
    {OPT("input-test", bool, 0, test)},
    {OPT("input-doubleclick-time", int, 0, doubleclick_time), OPT_RANGE(0, 1000)},
    {OPT("input-right-alt-gr", bool, 0, use_alt_gr)},
    {OPT("input-key-fifo-size", int, 0, key_fifo_size), OPT_RANGE(2, 65000)},
    {OPT("input-cursor", bool, 0, enable_mouse_movements)},
    {OPT("input-vo-keyboard", bool, 0, vo_key_input)},
    {OPT("input-media-keys", bool, 0, use_media_keys)},
    {OPT("input-preprocess-wheel", bool, 0, preprocess_wheel)},
    {OPT("input-touch-emulate-mouse", bool, 0, touch_emulate_mouse)},
    {OPT("input-tablet-emulate-mouse", bool, 0, tablet_emulate_mouse)},
    {OPT("input-dragging-deadzone", int, 0, dragging_deadzone)},
    {OPT("window-dragging", bool, 0, allow_win_drag)},
    {},
};

const struct qv_input_opts qv_input_opts_defaults = {
    .ar_delay = 200,
    .ar_rate = 40,
    .use_alt_gr = true,
    .enable_mouse_movements = true,
    .vo_key_input = true,
    .default_bindings = true,
    .builtin_bindings = true,
    .builtin_dragging = true,
    .preprocess_wheel = true,
    .use_media_keys = true,
    .touch_emulate_mouse = true,
    .tablet_emulate_mouse = true,
    .doubleclick_time = 300,
    .key_fifo_size = 7,
    .dragging_deadzone = 3,
    .allow_win_drag = true,
};

const struct m_sub_options input_config = {
    .opts = input_rows,
    .size = sizeof(struct qv_input_opts),
    .defaults = &qv_input_opts_defaults,
    .change_flags = UPDATE_INPUT,
};
