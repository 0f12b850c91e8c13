#include "misc/io_utils.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "misc/qv_assert.h"
#include "misc/random.h"
#include "ta/ta.h"

int qv_mkostemps(char *tmpl, int suffixlen, int flags)
{
    size_t len = strlen(tmpl);
    char *t = len >= (size_t)suffixlen + 6 ? &tmpl[len - (suffixlen + 6)] : nullptr;
    if (suffixlen < 0 || !t || strncmp(t, "XXXXXX", 6)) {
        errno = EINVAL;
        return -1;
    }
    qv_rand_state s = qv_rand_seed(0);
    for (size_t attempt = 0; attempt < UINT32_MAX; attempt++) {
        // The first six hexadecimal digits of the next random number.
        char digits[7] = "";
        snprintf(digits, sizeof(digits), "%06zx", (size_t)qv_rand_next(&s));
        memcpy(t, digits, 6);
        int res = open(tmpl, O_RDWR | O_CREAT | O_EXCL | flags, 0600);
        if (res >= 0 || errno != EEXIST)
            return res;
    }
    errno = EEXIST;
    return -1;
}

bool qv_save_to_file(const char *filepath, const void *data, size_t size)
{
    qv_assert(filepath && data && size);
    bool result = false;
    char *tmp = ta_xasprintf(nullptr, "%sXXXXXX", filepath);
    int fd = qv_mkostemps(tmp, 0, O_CLOEXEC);
    if (fd < 0)
        goto done;
    {
        FILE *cache = fdopen(fd, "wb");
        if (!cache) {
            close(fd);
            unlink(tmp);
            goto done;
        }
        size_t written = fwrite(data, size, 1, cache);
        int ret = fclose(cache);
        if (written > 0 && !ret) {
            result = rename(tmp, filepath) == 0;
        } else {
            unlink(tmp);
        }
    }
done:
    ta_free(tmp);
    return result;
}
