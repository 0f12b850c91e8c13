// Key codes to names and back.
#include "input/key_names.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "common/common.h"
#include "common/msg.h"
#include "input/keycodes.h"
#include "ta/ta.h"

namespace {

struct key_name {
    int key;
    const char *name;
};

const key_name key_names[] = {
#include "input/key_names_table.inc"
};

const key_name modifier_names[] = {
    {QV_KEY_MODIFIER_SHIFT, "Shift"},
    {QV_KEY_MODIFIER_CTRL, "Ctrl"},
    {QV_KEY_MODIFIER_ALT, "Alt"},
    {QV_KEY_MODIFIER_META, "Meta"},
};

bool is_char_key(int code)
{
    return code >= 32 && code <= 0x1FFFFF;
}

// The code of a key text without modifiers, or -1.
int plain_key_code(bstr name)
{
    bstr rest;
    int code = bstr_decode_utf8(name, &rest);
    if (code >= 0 && !rest.len && name.len > 0)
        return code;
    if (bstr_startswith0(name, "0x")) {
        bstr digits = bstr_cut(name, 2);
        if (!digits.len)
            return -1;
        long long v = bstrtoll(digits, &rest, 16);
        if (rest.len || v < 0 || v > INT32_MAX)
            return -1;
        return (int)v;
    }
    for (const key_name &k : key_names) {
        if (bstrcasecmp(name, bstr0(k.name)) == 0)
            return k.key;
    }
    return -1;
}

// The "-" that ends the first key of a sequence ("Ctrl+-" is one key), or -1.
int find_separator(bstr rest)
{
    for (size_t i = 1; i < rest.len; i++) {
        if (rest.start[i] == '-' && rest.start[i - 1] != '+')
            return (int)i;
    }
    return -1;
}

int modifier_bit(bstr name)
{
    for (const key_name &m : modifier_names) {
        if (bstrcasecmp(name, bstr0(m.name)) == 0)
            return m.key;
    }
    return -1;
}

}  // namespace

int qv_normalize_keycode(int keycode)
{
    int code = keycode & ~(QV_KEY_MODIFIER_MASK | QV_KEY_STATE_MASK | QV_KEY_STATE_SET_ONLY);
    if (!is_char_key(code) || !(keycode & QV_KEY_MODIFIER_SHIFT))
        return keycode;
    keycode &= ~QV_KEY_MODIFIER_SHIFT;
    if (code >= 'a' && code <= 'z')
        keycode += 'A' - 'a';
    return keycode;
}

int qv_input_get_key_from_name(const char *name)
{
    bstr rest = bstr0(name);
    int modifiers = 0;
    for (;;) {
        int plus = bstrchr(rest, '+');
        if (plus < 0)
            break;
        bstr part = bstr_splice(rest, 0, plus);
        bstr after = bstr_cut(rest, plus + 1);
        if (!part.len && bstr_equals0(after, "+")) {
            rest = after;  // "Ctrl++": the key is "+" itself
            break;
        }
        int bit = modifier_bit(part);
        if (bit < 0) {
            // A lone "+" is the key itself.
            if (!part.len && !after.len)
                break;
            return -1;
        }
        modifiers |= bit;
        rest = after;
    }
    int code = plain_key_code(rest);
    if (code < 0)
        return -1;
    return qv_normalize_keycode(code | modifiers);
}

bool qv_input_get_keys_from_string(char *name, int max_num_keys, int *out_num_keys, int *keys)
{
    bstr rest = bstr0(name);
    int n = 0;
    while (rest.len) {
        // A longer sequence cannot be stored: refused, rather than cut to a
        // prefix that would replace the binding of that prefix.
        if (n >= max_num_keys)
            return false;
        // "-" as a key: at the start of a sequence ("--a") or after the
        // separator at its end ("a--").
        bstr key;
        if (bstr_startswith0(rest, "-")) {
            key = bstr_splice(rest, 0, 1);
            rest = bstr_cut(rest, 1);
        } else {
            int sep = find_separator(rest);
            key = sep < 0 ? rest : bstr_splice(rest, 0, sep);
            rest = sep < 0 ? bstr0(nullptr) : bstr_cut(rest, sep);
        }
        char *key0 = bstrto0(nullptr, key);
        keys[n] = qv_input_get_key_from_name(key0);
        ta_free(key0);
        if (keys[n] < 0)
            return false;
        n++;
        // A separator must be followed by a key.
        if (rest.len && (!bstr_eatstart(&rest, bstr0("-")) || !rest.len))
            return false;
    }
    *out_num_keys = n;
    return n > 0;
}

char *qv_input_get_key_name(void *talloc_ctx, int key)
{
    char *out = ta_xstrdup(talloc_ctx, "");
    for (const key_name &m : modifier_names) {
        if (key & m.key) {
            ta_asprintf_append_buffer(&out, "%s+", m.name);
            key &= ~m.key;
        }
    }
    if (key == ' ') {
        ta_asprintf_append_buffer(&out, "SPACE");
        return out;
    }
    for (const key_name &k : key_names) {
        if (k.key == key) {
            ta_asprintf_append_buffer(&out, "%s", k.name);
            return out;
        }
    }
    if (key >= 32 && key <= 0x10FFFF) {
        char buf[5];
        int len;
        if (key < 0x80) {
            buf[0] = (char)key, len = 1;
        } else if (key < 0x800) {
            buf[0] = (char)(0xC0 | (key >> 6)), buf[1] = (char)(0x80 | (key & 0x3F)), len = 2;
        } else if (key < 0x10000) {
            buf[0] = (char)(0xE0 | (key >> 12)), buf[1] = (char)(0x80 | ((key >> 6) & 0x3F));
            buf[2] = (char)(0x80 | (key & 0x3F)), len = 3;
        } else {
            buf[0] = (char)(0xF0 | (key >> 18)), buf[1] = (char)(0x80 | ((key >> 12) & 0x3F));
            buf[2] = (char)(0x80 | ((key >> 6) & 0x3F)), buf[3] = (char)(0x80 | (key & 0x3F)), len = 4;
        }
        buf[len] = '\0';
        ta_asprintf_append_buffer(&out, "%s", buf);
        return out;
    }
    ta_asprintf_append_buffer(&out, "%#x", key);
    return out;
}

char *qv_input_get_key_combo_name(void *talloc_ctx, const int *keys, int max)
{
    char *out = ta_xstrdup(talloc_ctx, "");
    for (int n = 0; n < max; n++) {
        char *name = qv_input_get_key_name(nullptr, keys[n]);
        ta_asprintf_append_buffer(&out, n ? "-%s" : "%s", name);
        ta_free(name);
    }
    return out;
}

char **qv_get_key_list(void *talloc_ctx)
{
    int count = (int)QV_ARRAY_SIZE(key_names);
    char **list = ta_xnew_array(talloc_ctx, char *, count + 1);
    for (int n = 0; n < count; n++)
        list[n] = ta_xstrdup(list, key_names[n].name);
    list[count] = nullptr;
    return list;
}

void qv_print_key_list(struct qv_log *out)
{
    for (const key_name &k : key_names)
        qv_msg(out, QV_MSGL_INFO, "%s\n", k.name);
}
