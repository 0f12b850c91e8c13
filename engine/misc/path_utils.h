// Path texts with "/" as separator; a URL is a scheme, "://" and the rest.
#pragma once

#include <stdbool.h>

#include "misc/bstr.h"

char *qv_basename(const char *path);
bstr qv_dirname(const char *path);
void qv_path_strip_trailing_separator(char *path);
char *qv_splitext(const char *path, bstr *root);
bool qv_path_is_absolute(bstr path);
char *qv_path_join(void *talloc_ctx, const char *p1, const char *p2);
char *qv_path_join_bstr(void *talloc_ctx, bstr p1, bstr p2);
char *qv_getcwd(void *talloc_ctx);
char *qv_normalize_path(void *talloc_ctx, const char *path);
bool qv_is_url(bstr path);
bstr qv_split_proto(bstr path, bstr *out_url);
bool qv_path_exists(const char *path);
bool qv_path_isdir(const char *path);
void qv_mkdirp(const char *dir);
