// Image format names. Image formats 1056 and up are libavutil's pixel
// formats (1056 + the libavutil number); 0 is none.
#pragma once

#include <stddef.h>

#include "misc/bstr.h"

#define IMGFMT_START 1000
#define IMGFMT_END 1556
#define IMGFMT_AVPIXFMT_START 1056

int qv_imgfmt_from_name(bstr name);
char **qv_imgfmt_name_list(void);
char *qv_imgfmt_to_name_buf(char *buf, size_t buf_size, int fmt);
