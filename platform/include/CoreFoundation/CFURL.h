// CFURL: file URLs, made from and turned back into file-system paths.
#pragma once
#include <CoreFoundation/CFBase.h>

CF_EXTERN_C_BEGIN

typedef const struct __CFURL* CFURLRef;

typedef CF_ENUM(CFIndex, CFURLPathStyle){
    kCFURLPOSIXPathStyle = 0,
};

CF_EXPORT CFTypeID CFURLGetTypeID(void);
// A file URL for the path. A relative path is taken against the current
// folder at the time of the call. NULL for an empty path or an embedded NUL.
CF_EXPORT CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef allocator, const UInt8* buffer,
                                                           CFIndex buffer_length, Boolean is_directory);
CF_EXPORT CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef allocator, CFStringRef file_path,
                                                 CFURLPathStyle path_style, Boolean is_directory);
// The path as a NUL-terminated string: absolute when resolve_against_base,
// else as given. False when it does not fit in max_buf_len bytes.
CF_EXPORT Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean resolve_against_base, UInt8* buffer,
                                                   CFIndex max_buf_len);
// The absolute path.
CF_EXPORT CFStringRef CFURLCopyFileSystemPath(CFURLRef url, CFURLPathStyle path_style);
// The last component of the path, without trailing slashes.
CF_EXPORT CFStringRef CFURLCopyLastPathComponent(CFURLRef url);
CF_EXPORT Boolean CFURLHasDirectoryPath(CFURLRef url);

CF_EXTERN_C_END
