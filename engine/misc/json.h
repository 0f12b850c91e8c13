// JSON reader and writer for qov_node trees.
//
// Reading accepts a few extensions: object keys may be bare identifiers, '='
// may stand for ':', trailing commas are allowed, numbers are read in base 0
// (0x10, 010), and the escapes \e and \xNN. Parsing works in place: strings
// without escapes point into the (modified) input text, which must outlive
// the tree.
//
// Writing gives compact or indented JSON. Doubles are written in their
// shortest form that reads back to the same double (always with a '.' or an
// exponent, so they read back as doubles); non-finite doubles become the
// strings "inf", "-inf" and "nan". Bytes that are not valid UTF-8 are written
// as \u00XX escapes of their Latin-1 meaning, so the output is always valid.
#pragma once

#include "qov/client.h"

int json_parse(void *ta_parent, struct qov_node *dst, char **src, int max_depth);
void json_skip_whitespace(char **src);
int json_write(char **s, struct qov_node *src);
int json_write_pretty(char **s, struct qov_node *src);
