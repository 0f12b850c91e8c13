// Key codes of the input layer: printable characters are their code points,
// named keys and mouse buttons lie above them, modifiers and states are high
// bits ORed into a code.
#pragma once

#define QV_KEY_ENTER 13
#define QV_KEY_TAB 9

#define QV_KEY_BASE (1 << 21)
#define QV_KEY_BS (QV_KEY_BASE + 0)
#define QV_KEY_DEL (QV_KEY_BASE + 1)
#define QV_KEY_INS (QV_KEY_BASE + 2)
#define QV_KEY_HOME (QV_KEY_BASE + 3)
#define QV_KEY_END (QV_KEY_BASE + 4)
#define QV_KEY_PGUP (QV_KEY_BASE + 5)
#define QV_KEY_PGDWN (QV_KEY_BASE + 6)
#define QV_KEY_ESC (QV_KEY_BASE + 7)
#define QV_KEY_PRINT (QV_KEY_BASE + 8)
#define QV_KEY_RIGHT (QV_KEY_BASE + 0x10)
#define QV_KEY_LEFT (QV_KEY_BASE + 0x11)
#define QV_KEY_DOWN (QV_KEY_BASE + 0x12)
#define QV_KEY_UP (QV_KEY_BASE + 0x13)
// Media and system keys, POWER ... ZOOMOUT.
#define QV_KEY_POWER (QV_KEY_BASE + 0x20)
#define QV_KEY_MENU (QV_KEY_BASE + 0x21)

// F1 ... F12
#define QV_KEY_F (QV_KEY_BASE + 0x40)
// KP0 ... KP9
#define QV_KEY_KP0 (QV_KEY_BASE + 0x60)
#define QV_KEY_KP1 (QV_KEY_KP0 + 1)
#define QV_KEY_KP2 (QV_KEY_KP0 + 2)
#define QV_KEY_KP3 (QV_KEY_KP0 + 3)
#define QV_KEY_KP4 (QV_KEY_KP0 + 4)
#define QV_KEY_KP5 (QV_KEY_KP0 + 5)
#define QV_KEY_KP6 (QV_KEY_KP0 + 6)
#define QV_KEY_KP7 (QV_KEY_KP0 + 7)
#define QV_KEY_KP8 (QV_KEY_KP0 + 8)
#define QV_KEY_KP9 (QV_KEY_KP0 + 9)
#define QV_KEY_KPDEC (QV_KEY_BASE + 0x6A)
#define QV_KEY_KPINS (QV_KEY_BASE + 0x6B)
#define QV_KEY_KPDEL (QV_KEY_BASE + 0x6C)
#define QV_KEY_KPENTER (QV_KEY_BASE + 0x6D)
#define QV_KEY_KPHOME (QV_KEY_BASE + 0x6E)
#define QV_KEY_KPBEGIN (QV_KEY_BASE + 0x76)
#define QV_KEY_KPADD (QV_KEY_BASE + 0x77)
#define QV_KEY_KPSUBTRACT (QV_KEY_BASE + 0x78)
#define QV_KEY_KPMULTIPLY (QV_KEY_BASE + 0x79)
#define QV_KEY_KPDIVIDE (QV_KEY_BASE + 0x7A)

// Mouse buttons and wheel: keys that do not repeat and are emitted on release.
#define QV_NO_REPEAT_KEY (1 << 23)
#define QV_KEY_EMIT_ON_UP (1 << 22)
#define QV_KEY_MOUSE_BASE ((QV_KEY_BASE + 0xA0) | QV_NO_REPEAT_KEY | QV_KEY_EMIT_ON_UP)
#define QV_MBTN_LEFT (QV_KEY_MOUSE_BASE + 0)
#define QV_MBTN_MID (QV_KEY_MOUSE_BASE + 1)
#define QV_MBTN_RIGHT (QV_KEY_MOUSE_BASE + 2)
#define QV_WHEEL_UP (QV_KEY_MOUSE_BASE + 3)
#define QV_WHEEL_DOWN (QV_KEY_MOUSE_BASE + 4)
#define QV_WHEEL_LEFT (QV_KEY_MOUSE_BASE + 5)
#define QV_WHEEL_RIGHT (QV_KEY_MOUSE_BASE + 6)
#define QV_MBTN_BACK (QV_KEY_MOUSE_BASE + 7)
#define QV_MBTN_FORWARD (QV_KEY_MOUSE_BASE + 8)
#define QV_MBTN9 (QV_KEY_MOUSE_BASE + 9)
#define QV_MBTN19 (QV_KEY_MOUSE_BASE + 19)
#define QV_KEY_IS_MOUSE_BTN(code) ((code) >= QV_MBTN_LEFT && (code) <= QV_MBTN19)
#define QV_KEY_IS_WHEEL(code) ((code) >= QV_WHEEL_UP && (code) <= QV_WHEEL_RIGHT)

// Double clicks (20 reserved); they do not repeat.
#define QV_KEY_MOUSE_BTN_DBL ((QV_KEY_BASE + 0xC0) | QV_NO_REPEAT_KEY)
#define QV_MBTN_LEFT_DBL (QV_KEY_MOUSE_BTN_DBL + 0)
#define QV_MBTN_MID_DBL (QV_KEY_MOUSE_BTN_DBL + 1)
#define QV_MBTN_RIGHT_DBL (QV_KEY_MOUSE_BTN_DBL + 2)
#define QV_KEY_IS_MOUSE_BTN_DBL(code) ((code) >= QV_MBTN_LEFT_DBL && (code) < QV_MBTN_LEFT_DBL + 20)

#define QV_KEY_TABLET_TIP (QV_KEY_BASE + 0xD1)
#define QV_KEY_GAMEPAD_BASE (QV_KEY_BASE + 0xF0)

// Internal codes without key names.
#define QV_KEY_INTERN (QV_KEY_BASE + 0x20000)
#define QV_KEY_CLOSE_WIN (QV_KEY_INTERN + 0)
#define QV_KEY_MOUSE_MOVE ((QV_KEY_INTERN + 1) | QV_NO_REPEAT_KEY)
#define QV_KEY_MOUSE_LEAVE ((QV_KEY_INTERN + 2) | QV_NO_REPEAT_KEY)
#define QV_KEY_MOUSE_ENTER ((QV_KEY_INTERN + 3) | QV_NO_REPEAT_KEY)
// Stands for any key without a binding.
#define QV_KEY_UNMAPPED (QV_KEY_INTERN + 4)
// Stands for any character key.
#define QV_KEY_ANY_UNICODE (QV_KEY_INTERN + 5)
#define QV_INPUT_RELEASE_ALL (QV_KEY_INTERN + 6)
#define QV_TOUCH_RELEASE_ALL (QV_KEY_INTERN + 7)

#define QV_KEY_MODIFIER_SHIFT (1 << 24)
#define QV_KEY_MODIFIER_CTRL (1 << 25)
#define QV_KEY_MODIFIER_ALT (1 << 26)
#define QV_KEY_MODIFIER_META (1 << 27)
#define QV_KEY_MODIFIER_MASK \
    (QV_KEY_MODIFIER_SHIFT | QV_KEY_MODIFIER_CTRL | QV_KEY_MODIFIER_ALT | QV_KEY_MODIFIER_META)

// A press that stays down until released.
#define QV_KEY_STATE_DOWN (1 << 28)
#define QV_KEY_STATE_UP (1 << 29)
#define QV_KEY_STATE_MASK (QV_KEY_STATE_DOWN | QV_KEY_STATE_UP)
// The event only updates key state; no command is sent.
#define QV_KEY_STATE_SET_ONLY (1 << 30)
