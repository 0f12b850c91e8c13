#include "video/img_format.h"

#include <stdio.h>
#include <string.h>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "ta/ta.h"

static int imgfmt2pixfmt(int fmt)
{
    if (fmt < IMGFMT_AVPIXFMT_START || fmt >= IMGFMT_END)
        return AV_PIX_FMT_NONE;
    int pixfmt = fmt - IMGFMT_AVPIXFMT_START;
    return av_pix_fmt_desc_get((AVPixelFormat)pixfmt) ? pixfmt : AV_PIX_FMT_NONE;
}

static int pixfmt2imgfmt(int pixfmt)
{
    if (pixfmt < 0 || pixfmt >= IMGFMT_END - IMGFMT_AVPIXFMT_START || !av_pix_fmt_desc_get((AVPixelFormat)pixfmt))
        return 0;
    return IMGFMT_AVPIXFMT_START + pixfmt;
}

char *qv_imgfmt_to_name_buf(char *buf, size_t buf_size, int fmt)
{
    int pixfmt = imgfmt2pixfmt(fmt);
    const char *name = pixfmt >= 0 ? av_get_pix_fmt_name((AVPixelFormat)pixfmt) : nullptr;
    snprintf(buf, buf_size, "%s", name ? name : "unknown");
    size_t len = strlen(buf);
    // Little-endian formats are shown without their suffix.
    if (len >= 3 && strcmp(buf + len - 2, "le") == 0)
        buf[len - 2] = '\0';
    return buf;
}

int qv_imgfmt_from_name(bstr name)
{
    if (bstr_equals0(name, "none"))
        return 0;
    char buf[80];
    snprintf(buf, sizeof(buf), "%.*s", BSTR_P(name));
    return pixfmt2imgfmt(av_get_pix_fmt(buf));
}

char **qv_imgfmt_name_list(void)
{
    int count = IMGFMT_END - IMGFMT_START + 1;
    char **list = (char **)ta_xzalloc_size(nullptr, (count + 1) * sizeof(char *));
    int num = 0;
    for (int fmt = IMGFMT_START; fmt <= IMGFMT_END; fmt++) {
        char name[16];
        qv_imgfmt_to_name_buf(name, sizeof(name), fmt);
        if (strcmp(name, "unknown") != 0)
            list[num++] = ta_xstrdup(list, name);
    }
    list[num] = nullptr;
    return list;
}
