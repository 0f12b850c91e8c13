// The program-binary files of the shader cache. The directory is made
// private to the user, and a file that another user owns or that others
// may write is never handed to the driver.
#pragma once
#include "misc/bstr.h"

// The program stored under `path` (without the file header), or an empty
// string when there is none or the file is not to be trusted.
struct bstr sc_disk_load(void *ta_parent, const char *path);
// Stores the program under `path` in the directory `dir` (made when missing).
void sc_disk_store(const char *dir, const char *path, struct bstr program);
// The file name of a key: its SHA-256 as 64 uppercase hexadecimal digits.
char *sc_disk_name(void *ta_parent, struct bstr key);
