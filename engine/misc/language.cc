#include "misc/language.h"

#include <limits.h>
#include <stdlib.h>

#include "ta/ta.h"

#include "misc/language.langmap.inc"

const size_t langmap_size = sizeof(langmap) / sizeof(langmap[0]);

int lang_compare(const void *key, const void *lang)
{
    const struct lang *row = (const struct lang *)lang;
    return bstrcasecmp(*(const bstr *)key, bstr_from(row->match, row->match_len));
}

static bstr canonicalize(bstr lang)
{
    const struct lang *row =
        (const struct lang *)bsearch(&lang, langmap, langmap_size, sizeof(langmap[0]), lang_compare);
    return row ? bstr_from(row->canonical, row->canonical_len) : lang;
}

int qv_match_lang(char **langs, const char *lang)
{
    if (!lang)
        return 0;

    void *ta_ctx = ta_xnew_context(nullptr);
    bstr *subtags = nullptr;
    int n = 0;
    bstr rest = bstr0(lang);
    while (rest.len) {
        bstr s = bstr_split(rest, "-", &rest);
        if (!s.len)
            break;
        QV_TARRAY_APPEND(ta_ctx, subtags, n, s);
    }

    int best = 0;
    for (int idx = 0; n && langs && langs[idx]; idx++) {
        rest = bstr0(langs[idx]);
        int score = 0;
        int part = 0;
        while (rest.len) {
            bstr s = bstr_split(rest, "-", &rest);
            if (!s.len)
                break;
            if (part == 0) {
                if (bstrcasecmp(canonicalize(s), canonicalize(subtags[0])))
                    break;
                score = INT_MAX - idx;
            } else if (part >= n) {
                break;
            } else if (bstrcasecmp(s, subtags[part])) {
                score -= 1000;
            }
            part++;
        }
        if (!score)
            continue;
        score -= 1000 * (n - part);
        if (score > best)
            best = score;
    }
    ta_free(ta_ctx);
    return best;
}

static bool is_ascii_alpha(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Flag words a name can end in, in front of its extension.
static int flag_of_word(bstr word)
{
    static const struct {
        const char *word;
        int flag;
    } words[] = {
        {"sdh", TRACK_HEARING_IMPAIRED},
        {"hi", TRACK_HEARING_IMPAIRED},
        {"cc", TRACK_HEARING_IMPAIRED},
        {"forced", TRACK_FORCED},
        {"default", TRACK_DEFAULT},
    };
    for (auto &w : words) {
        if (bstrcasecmp(word, bstr0(w.word)) == 0)
            return w.flag;
    }
    return 0;
}

bstr qv_guess_lang_from_filename(bstr name, int *lang_start, int *flags)
{
    const unsigned char *given = name.start;
    name = bstr_strip(bstr_strip_ext(name));
    int local_flags;
    if (!flags)
        flags = &local_flags;
    *flags = 0;
    if (lang_start)
        *lang_start = -1;
    if (name.len < 2)
        return bstr{nullptr, 0};

    const unsigned char *s = name.start;
    int i = (int)name.len - 1;
    char delimiter = '.';
    if (s[i] == ')') {
        delimiter = '(';
        i--;
    }
    if (i >= 0 && s[i] == ']') {
        delimiter = '[';
        i--;
    }

    // Flag words, from the end: "movie.en.forced", "movie [en][sdh]".
    while (true) {
        int n = 0;
        while (i - n >= 0 && is_ascii_alpha(s[i - n]))
            n++;
        if (n < 2 || i - n < 0 || s[i - n] != delimiter)
            break;
        int flag = flag_of_word(bstr_from(s + i - n + 1, n));
        if (!flag)
            break;
        *flags |= flag;
        i -= n + 1;
        if (delimiter != '.')
            i--;  // the previous group's closing bracket
    }

    // The tag: a primary subtag of 2 or 3 letters, then subtags of 1 to 8
    // letters, joined by '-'.
    int len = 0;
    while (true) {
        int n = 0;
        while (i >= 0 && is_ascii_alpha(s[i])) {
            n++;
            i--;
        }
        if (i >= 0 && s[i] == '-') {
            if (n < 1 || n > 8)
                return bstr{nullptr, 0};
            len += n + 1;
            i--;
            continue;
        }
        if (n < 2 || n > 3)
            return bstr{nullptr, 0};
        len += n;
        break;
    }
    if (i < 1 || s[i] != delimiter)
        return bstr{nullptr, 0};

    // An index into the name as given, like the tag's view.
    if (lang_start)
        *lang_start = i + (int)(s - given);
    return bstr_from(s + i + 1, len);
}
