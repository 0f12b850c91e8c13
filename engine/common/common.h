// Small helpers used all over the engine: time and number texts, integer
// rectangles, escape decoding, UTF-8 encoding, fixed-buffer printing and a
// few integer functions. None keeps state.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "misc/bstr.h"

// "No timestamp": the double -2^63.
#define QV_NOPTS_VALUE (-0x1p63)

#define QV_ARRAY_SIZE(s) (sizeof(s) / sizeof((s)[0]))
#define QV_MIN(a, b) ((a) > (b) ? (b) : (a))
#define QV_MAX(a, b) ((a) > (b) ? (a) : (b))

// Top-left corner inclusive, bottom-right exclusive.
struct qv_rect {
    int x0, y0;
    int x1, y1;
};

char *qv_format_time(double time, bool fractions);
char *qv_format_time_fmt(const char *fmt, double time);
char *qv_format_double(void *talloc_ctx, double val, int precision, bool plus_sign,
                       bool percent_sign, bool trim);

int qv_snprintf_cat(char *str, size_t size, const char *format, ...) TA_PRF(3, 4);
char *qv_tprintf_buf(char *buf, size_t buf_size, const char *format, ...) TA_PRF(3, 4);
char *qv_strerror_buf(char *buf, size_t buf_size, int errnum);
char *qv_tag_str_buf(char *buf, size_t buf_size, uint32_t tag);

void qv_rect_union(qv_rect *rc, const qv_rect *src);
bool qv_rect_contains(const qv_rect *rc, int x, int y);
bool qv_rect_intersection(qv_rect *rc, const qv_rect *rc2);
bool qv_rect_equals(const qv_rect *rc1, const qv_rect *rc2);
void qv_rect_rotate(qv_rect *rc, int w, int h, int rotation);
int qv_rect_subtract(const qv_rect *rc1, const qv_rect *rc2, qv_rect res_array[4]);

void qv_append_utf8_bstr(void *talloc_ctx, bstr *buf, uint32_t codepoint);
bool qv_append_escaped_string_noalloc(void *talloc_ctx, bstr *dst, bstr *code);
bool qv_append_escaped_string(void *talloc_ctx, bstr *dst, bstr *code);
char **qv_dup_str_array(void *tctx, char **s);

unsigned int qv_log2(uint32_t v);
uint32_t qv_round_next_power_of_2(uint32_t v);
int qv_lcm(int x, int y);
