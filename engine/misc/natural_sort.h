// File names in natural order: runs of digits compare by their value.
#pragma once

// -1, 0 or 1 as name1 sorts before, with or after name2. Letters compare
// without regard to ASCII case; leading zeros of numbers do not count.
int qv_natural_sort_cmp(const char *name1, const char *name2);
