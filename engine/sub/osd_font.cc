#include "sub/osd_font.h"

const unsigned char osd_font_pfb[] = {
#include "sub/osd_font.inc"
};

const size_t osd_font_pfb_size = sizeof(osd_font_pfb);
