// Percent-escaping of URLs, and "file://" URLs as local paths.
#include <string.h>

#include "misc/path_utils.h"
#include "stream/stream.h"
#include "ta/ta.h"

void qv_url_unescape_inplace(char *url)
{
    size_t len = strlen(url);
    size_t o = 0;
    for (size_t i = 0; i <= len; i++) {
        char c = url[i];
        if (c == '%' && i + 2 < len) {
            int c1 = bstr_hex_digit_value(url[i + 1]);
            int c2 = bstr_hex_digit_value(url[i + 2]);
            if (c1 >= 0 && c2 >= 0) {
                c = (char)(c1 * 16 + c2);
                i += 2;
            }
        }
        url[o++] = c;
    }
}

char *qv_url_unescape(void *talloc_ctx, char *url)
{
    char *res = ta_xstrdup(talloc_ctx, url);
    qv_url_unescape_inplace(res);
    return res;
}

char *qv_url_escape(void *talloc_ctx, const char *url, const char *ok)
{
    static const char hex[] = "0123456789ABCDEF";
    static const char unreserved[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~";
    bool negate = ok && ok[0] == '~';
    size_t len = strlen(url);
    char *res = (char *)ta_xalloc_size(talloc_ctx, len * 3 + 1);
    char *out = res;
    for (size_t i = 0; i < len; i++) {
        unsigned char c = url[i];
        bool keep;
        if (negate)
            keep = !strchr(ok + 1, c);
        else
            keep = strchr(unreserved, c) || (ok && strchr(ok, c));
        if (c && keep) {
            *out++ = (char)c;
        } else {
            *out++ = '%';
            *out++ = hex[c >> 4];
            *out++ = hex[c & 15];
        }
    }
    *out = '\0';
    return res;
}

char *qv_file_url_to_filename(void *talloc_ctx, bstr url)
{
    bstr proto = qv_split_proto(url, &url);
    if (bstrcasecmp(proto, bstr0("file")) != 0)
        return nullptr;
    char *filename = bstrto0(talloc_ctx, url);
    if (!filename)
        filename = ta_xstrdup(talloc_ctx, "");
    qv_url_unescape_inplace(filename);
    return filename;
}

char *qv_file_get_path(void *talloc_ctx, bstr url)
{
    if (qv_split_proto(url, nullptr).len)
        return qv_file_url_to_filename(talloc_ctx, url);
    return bstrto0(talloc_ctx, url);
}
