#include "misc/natural_sort.h"

static bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

static unsigned char fold_case(char c)
{
    return (c >= 'A' && c <= 'Z') ? (unsigned char)(c - 'A' + 'a') : (unsigned char)c;
}

int qv_natural_sort_cmp(const char *name1, const char *name2)
{
    while (true) {
        if (!*name1)
            return *name2 ? -1 : 0;
        if (!*name2)
            return 1;
        if (is_digit(*name1) && is_digit(*name2)) {
            while (*name1 == '0')
                name1++;
            while (*name2 == '0')
                name2++;
            const char *end1 = name1, *end2 = name2;
            while (is_digit(*end1))
                end1++;
            while (is_digit(*end2))
                end2++;
            // Fewer digits: the smaller number.
            if (end1 - name1 != end2 - name2)
                return end1 - name1 < end2 - name2 ? -1 : 1;
            for (; name1 < end1; name1++, name2++) {
                if (*name1 != *name2)
                    return *name1 < *name2 ? -1 : 1;
            }
            continue;
        }
        unsigned char c1 = fold_case(*name1), c2 = fold_case(*name2);
        if (c1 != c2)
            return c1 < c2 ? -1 : 1;
        name1++;
        name2++;
    }
}
