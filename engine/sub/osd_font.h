// The OSD symbol font "qov-osd-symbols": symbol n at U+E000 + n.
#pragma once

#include <stddef.h>

#define OSD_SYMBOL_FONT_NAME "qov-osd-symbols"

extern const unsigned char osd_font_pfb[];
extern const size_t osd_font_pfb_size;
