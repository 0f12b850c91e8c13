// Key names: the texts of key codes, modifier prefixes and key sequences.
#pragma once

#include <stdbool.h>

#include "misc/bstr.h"

#define QV_MAX_KEY_DOWN 16

// A key text ("Ctrl+a", "0x41", "ENTER") to its normalised code; -1 when it
// is not a key.
int qv_input_get_key_from_name(const char *name);
// A sequence "g-p" of at most max keys; false when any key is invalid.
bool qv_input_get_keys_from_string(char *name, int max_num_keys, int *out_num_keys, int *keys);
// The text of a key, under talloc_ctx.
char *qv_input_get_key_name(void *talloc_ctx, int key);
// The text of a sequence: the keys' names joined with "-".
char *qv_input_get_key_combo_name(void *talloc_ctx, const int *keys, int max);
// Shift is dropped from character keys; Shift with a..z gives A..Z.
int qv_normalize_keycode(int keycode);
// Every key name in table order (an array ended by null, under talloc_ctx).
char **qv_get_key_list(void *talloc_ctx);
struct qv_log;
void qv_print_key_list(struct qv_log *out);
