#include "misc/path_utils.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "misc/qv_assert.h"

static bool is_separator(char c)
{
    return c == '/' || c == '\0';
}

char *qv_basename(const char *path)
{
    const char *s = strrchr(path, '/');
    return (char *)(s ? s + 1 : path);
}

bstr qv_dirname(const char *path)
{
    const char *end = strrchr(path, '/');
    if (!end)
        return bstr0(".");
    return bstr_from(path, end - path + 1);
}

void qv_path_strip_trailing_separator(char *path)
{
    size_t len = strlen(path);
    if (len > 0 && is_separator(path[len - 1]))
        path[len - 1] = '\0';
}

char *qv_splitext(const char *path, bstr *root)
{
    qv_assert(path);
    int skip = (*path == '.') ? 1 : 0;
    const char *split = strrchr(path + skip, '.');
    if (!split || !split[1] || strchr(split, '/'))
        return nullptr;
    if (root)
        *root = bstr_from(path, split - path);
    return (char *)split + 1;
}

bool qv_path_is_absolute(bstr path)
{
    return path.len && path.start[0] == '/';
}

char *qv_path_join_bstr(void *talloc_ctx, bstr p1, bstr p2)
{
    if (p1.len == 0)
        return bstrto0(talloc_ctx, p2);
    if (p2.len == 0)
        return bstrto0(talloc_ctx, p1);
    if (qv_path_is_absolute(p2))
        return bstrto0(talloc_ctx, p2);
    bool have_separator = is_separator((char)p1.start[p1.len - 1]);
    return ta_xasprintf(talloc_ctx, "%.*s%s%.*s", BSTR_P(p1), have_separator ? "" : "/",
                        BSTR_P(p2));
}

char *qv_path_join(void *talloc_ctx, const char *p1, const char *p2)
{
    return qv_path_join_bstr(talloc_ctx, bstr0(p1), bstr0(p2));
}

// PWD keeps the user's spelling of the directory (symbolic links unresolved),
// but it is inherited and can be stale: it is trusted only when it names the
// very directory "." is.
static bool pwd_is_cwd(const char *pwd)
{
    struct stat pwd_st, cwd_st;
    if (!pwd || pwd[0] != '/' || stat(pwd, &pwd_st) != 0 || stat(".", &cwd_st) != 0)
        return false;
    return pwd_st.st_dev == cwd_st.st_dev && pwd_st.st_ino == cwd_st.st_ino;
}

char *qv_getcwd(void *talloc_ctx)
{
    char *wd = getenv("PWD");
    if (pwd_is_cwd(wd))
        return ta_xstrdup(talloc_ctx, wd);
    size_t size = 20;
    char *buf = (char *)ta_xalloc_size(talloc_ctx, size);
    while (!getcwd(buf, size)) {
        if (errno != ERANGE) {
            ta_free(buf);
            return nullptr;
        }
        size *= 2;
        buf = (char *)ta_xrealloc_size(talloc_ctx, buf, size);
    }
    return buf;
}

char *qv_normalize_path(void *talloc_ctx, const char *path)
{
    if (!path)
        return nullptr;
    if (qv_is_url(bstr0(path)) || strcmp(path, "-") == 0)
        return ta_xstrdup(talloc_ctx, path);

    void *tmp = ta_xnew_context(nullptr);
    if (!qv_path_is_absolute(bstr0(path))) {
        char *cwd = qv_getcwd(tmp);
        if (!cwd) {
            ta_free(tmp);
            return nullptr;
        }
        path = qv_path_join(tmp, cwd, path);
    }

    bstr result = {nullptr, 0};
    bstr rest = bstr0(path);
    while (rest.len) {
        bstr component = bstr_split(rest, "/", &rest);
        if (!component.len || bstr_equals0(component, "."))
            continue;
        if (bstr_equals0(component, "..")) {
            // ".." after a symbolic link cannot be resolved by text alone.
            char *real = realpath(path, nullptr);
            char *res = real ? ta_xstrdup(talloc_ctx, real) : nullptr;
            free(real);
            ta_free(tmp);
            return res;
        }
        bstr_xappend0(tmp, &result, "/");
        bstr_xappend(tmp, &result, component);
    }
    char *res = result.len ? bstrto0(talloc_ctx, result) : ta_xstrdup(talloc_ctx, "/");
    ta_free(tmp);
    return res;
}

static bool is_scheme_start(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

static bool is_scheme_char(unsigned char c)
{
    return is_scheme_start(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

bool qv_is_url(bstr path)
{
    int proto = bstr_find(path, bstr0("://"));
    if (proto < 1)
        return false;
    if (!is_scheme_start(path.start[0]))
        return false;
    for (int i = 1; i < proto; i++) {
        if (!is_scheme_char(path.start[i]))
            return false;
    }
    return true;
}

bstr qv_split_proto(bstr path, bstr *out_url)
{
    if (!qv_is_url(path))
        return bstr{nullptr, 0};
    bstr r;
    bstr_split_tok(path, "://", &r, out_url ? out_url : &path);
    return r;
}

bool qv_path_exists(const char *path)
{
    struct stat st;
    return path && stat(path, &st) == 0;
}

bool qv_path_isdir(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

void qv_mkdirp(const char *dir)
{
    if (qv_path_exists(dir))
        return;
    char *path = ta_xstrdup(nullptr, dir);
    char *cdir = path + 1;
    while (cdir) {
        cdir = strchr(cdir, '/');
        if (cdir)
            *cdir = '\0';
        mkdir(path, 0777);
        if (cdir)
            *cdir++ = '/';
    }
    ta_free(path);
}
