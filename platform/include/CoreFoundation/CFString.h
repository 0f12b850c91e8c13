// CFString: immutable Unicode strings, held as UTF-8. Lengths and ranges count
// UTF-16 code units, as callers of the real interface expect.
#pragma once
#include <CoreFoundation/CFBase.h>

CF_EXTERN_C_BEGIN

typedef UInt32 CFStringEncoding;
enum {
  kCFStringEncodingMacRoman = 0,
  kCFStringEncodingWindowsLatin1 = 0x0500,
  kCFStringEncodingISOLatin1 = 0x0201,
  kCFStringEncodingASCII = 0x0600,
  kCFStringEncodingUnicode = 0x0100,
  kCFStringEncodingUTF8 = 0x08000100,
  kCFStringEncodingNonLossyASCII = 0x0BFF,
  kCFStringEncodingUTF16 = 0x0100,
  kCFStringEncodingUTF16BE = 0x10000100,
  kCFStringEncodingUTF16LE = 0x14000100,
  kCFStringEncodingUTF32 = 0x0c000100,
  kCFStringEncodingUTF32BE = 0x18000100,
  kCFStringEncodingUTF32LE = 0x1c000100,
};
#define kCFStringEncodingInvalidId ((CFStringEncoding)0xffffffffU)

typedef CF_OPTIONS(CFOptionFlags, CFStringCompareFlags){
    kCFCompareCaseInsensitive = 1,
    kCFCompareBackwards = 4,
    kCFCompareAnchored = 8,
    kCFCompareNonliteral = 16,
    kCFCompareLocalized = 32,
    kCFCompareNumerically = 64,
};

CF_EXPORT CFTypeID CFStringGetTypeID(void);

// A string constant that lives for the whole process; equal literals give the
// same object.
CF_EXPORT CFStringRef __CFStringMakeConstantString(const char* c_str);
#define CFSTR(cStr) __CFStringMakeConstantString("" cStr "")

// Creation returns NULL when the bytes are not valid in the encoding.
CF_EXPORT CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char* c_str, CFStringEncoding encoding);
CF_EXPORT CFStringRef CFStringCreateWithBytes(CFAllocatorRef alloc, const UInt8* bytes, CFIndex num_bytes,
                                              CFStringEncoding encoding, Boolean is_external_representation);
CF_EXPORT CFStringRef CFStringCreateWithCharacters(CFAllocatorRef alloc, const UniChar* chars, CFIndex num_chars);
CF_EXPORT CFStringRef CFStringCreateCopy(CFAllocatorRef alloc, CFStringRef the_string);
// printf-style formatting of C values (no object conversions).
CF_EXPORT CFStringRef CFStringCreateWithFormat(CFAllocatorRef alloc, CFTypeRef format_options, CFStringRef format, ...);

CF_EXPORT CFIndex CFStringGetLength(CFStringRef the_string);
CF_EXPORT UniChar CFStringGetCharacterAtIndex(CFStringRef the_string, CFIndex idx);
CF_EXPORT void CFStringGetCharacters(CFStringRef the_string, CFRange range, UniChar* buffer);
// Copies the string with a terminating NUL; false when the buffer is too small
// or the string cannot be represented in the encoding.
CF_EXPORT Boolean CFStringGetCString(CFStringRef the_string, char* buffer, CFIndex buffer_size, CFStringEncoding encoding);
// The string's own NUL-terminated bytes when they are in the encoding, else NULL.
CF_EXPORT const char* CFStringGetCStringPtr(CFStringRef the_string, CFStringEncoding encoding);
// Most bytes `length` UTF-16 units can take in the encoding (without the NUL).
CF_EXPORT CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding);
CF_EXPORT CFComparisonResult CFStringCompare(CFStringRef a, CFStringRef b, CFStringCompareFlags options);
CF_EXPORT Boolean CFStringHasPrefix(CFStringRef the_string, CFStringRef prefix);
CF_EXPORT Boolean CFStringHasSuffix(CFStringRef the_string, CFStringRef suffix);
CF_EXPORT SInt32 CFStringGetIntValue(CFStringRef str);
CF_EXPORT double CFStringGetDoubleValue(CFStringRef str);

CF_EXTERN_C_END
