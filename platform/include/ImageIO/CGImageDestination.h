// Writing images to files or memory. Only PNG ("public.png") is written.
#pragma once

#include <CoreFoundation/CFData.h>
#include <CoreFoundation/CFDictionary.h>
#include <CoreFoundation/CFURL.h>
#include <CoreGraphics/CGImage.h>

typedef struct CGImageDestination* CGImageDestinationRef;

CF_EXTERN_C_BEGIN

CF_EXPORT CFTypeID CGImageDestinationGetTypeID(void);
// NULL for a type other than "public.png" or a count of 0. Released with CFRelease.
CF_EXPORT CGImageDestinationRef CGImageDestinationCreateWithURL(CFURLRef url, CFStringRef type, size_t count,
                                                                CFDictionaryRef options);
CF_EXPORT CGImageDestinationRef CGImageDestinationCreateWithData(CFMutableDataRef data, CFStringRef type,
                                                                 size_t count, CFDictionaryRef options);
CF_EXPORT void CGImageDestinationAddImage(CGImageDestinationRef destination, CGImageRef image,
                                          CFDictionaryRef properties);
// Encodes and writes. A file is written through a temporary file beside it,
// so a failed write leaves nothing at the URL. False on any failure.
CF_EXPORT bool CGImageDestinationFinalize(CGImageDestinationRef destination);

CF_EXTERN_C_END
