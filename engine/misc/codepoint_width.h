// Terminal columns of UTF-8 text, with escape sequences, tabs, carriage
// returns, East Asian widths and grapheme clusters.
#pragma once

#include <stdint.h>

#include "misc/bstr.h"

// Width of str in columns. When an element would pass max_width, *cut_pos is
// set to its first byte and the width before it is returned; when the width
// reaches max_width exactly with text left, *cut_pos is set behind that
// element. Invalid UTF-8 gives 0.
int term_disp_width(bstr str, int max_width, const unsigned char **cut_pos);

// The property byte of a code point: width class in bits 7-6 (0 zero,
// 1 narrow, 2 wide, 3 ambiguous), cluster class in bits 3-0.
uint8_t qv_codepoint_props(uint32_t cp);
