// Keyboard layouts of the text input system: the current keyboard input
// source, its Unicode key layout and the translation of a key code into the
// text the layout shows for it. The simulated layout shows what tests set
// through sim/keyboard_layout.h, and nothing for other keys.
#pragma once
#include <CoreFoundation/CoreFoundation.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef CFTypeRef TISInputSourceRef;
typedef struct UCKeyboardLayout UCKeyboardLayout;
typedef UInt32 OptionBits;
typedef unsigned long UniCharCount;

extern const CFStringRef kTISPropertyUnicodeKeyLayoutData;

enum { kUCKeyActionDown = 0, kUCKeyActionUp = 1, kUCKeyActionAutoKey = 2, kUCKeyActionDisplay = 3 };
enum { kUCKeyTranslateNoDeadKeysBit = 0 };
enum { kUCOutputBufferTooSmall = -25340 };

// The current source (one reference for the caller; CFRelease it).
TISInputSourceRef TISCopyCurrentKeyboardInputSource(void);
// kTISPropertyUnicodeKeyLayoutData gives a CFData whose bytes are the
// layout (not retained); other properties give null.
void* TISGetInputSourceProperty(TISInputSourceRef source, CFStringRef property);
UInt8 LMGetKbdType(void);
OSStatus UCKeyTranslate(const UCKeyboardLayout* layout, UInt16 virtualKeyCode, UInt16 keyAction,
                        UInt32 modifierKeyState, UInt32 keyboardType, OptionBits keyTranslateOptions,
                        UInt32* deadKeyState, UniCharCount maxStringLength, UniCharCount* actualStringLength,
                        UniChar unicodeString[]);

#ifdef __cplusplus
}
#endif
