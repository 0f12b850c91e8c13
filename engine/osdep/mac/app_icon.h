// The application icon: an Apple icon file made at build time
// (program/make_app_icon.cc) and embedded in the library.
#pragma once

#include <stddef.h>

extern const unsigned char qv_app_icon[];
extern const size_t qv_app_icon_length;
