#include "audio/format.h"

static const char *const format_names[] = {
    nullptr,     "u8",        "s16",       "s32",         "s64",        "float",     "double",
    "u8p",       "s16p",      "s32p",      "s64p",        "floatp",     "doublep",   "spdif-aac",
    "spdif-ac3", "spdif-dts", "spdif-dtshd", "spdif-eac3", "spdif-mp3", "spdif-truehd",
};

const char *af_fmt_to_str(int format)
{
    if (format < 1 || format >= (int)(sizeof(format_names) / sizeof(format_names[0])))
        return "??";
    return format_names[format];
}
