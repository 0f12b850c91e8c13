// Writes the display-width property byte of every code point, U+0000 to
// U+10FFFF in order, to standard output.
#include <stdio.h>

#include "misc/codepoint_width.h"

int main()
{
    static unsigned char bytes[0x110000];
    for (uint32_t cp = 0; cp < sizeof(bytes); cp++)
        bytes[cp] = qv_codepoint_props(cp);
    return fwrite(bytes, sizeof(bytes), 1, stdout) == 1 ? 0 : 1;
}
