// Language codes, preference scores and language tags in file names.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "misc/language.h"
#include "test/support/strings.h"

namespace {

using qov_test::S;

std::string canonical_of(const char *code)
{
    bstr key = bstr0(code);
    auto *row = (const struct lang *)bsearch(&key, langmap, langmap_size, sizeof(langmap[0]), lang_compare);
    return row ? std::string(row->canonical, row->canonical_len) : "-";
}

TEST(LanguageMap, RowsAreTheIsoPairsInOrder)
{
    ASSERT_EQ(langmap_size, 204u);
    EXPECT_EQ(sizeof(struct lang), 8u);
    int two_letter = 0;
    for (size_t n = 0; n < langmap_size; n++) {
        const struct lang &row = langmap[n];
        std::string match(row.match, row.match_len), canon(row.canonical, row.canonical_len);
        ASSERT_TRUE(row.match_len == 2 || row.match_len == 3) << n;
        ASSERT_EQ(row.canonical_len, 3) << match;
        for (char c : match + canon)
            ASSERT_TRUE(c >= 'a' && c <= 'z') << match;
        two_letter += row.match_len == 2;
        // A three-letter row maps a terminology code to a different code.
        if (row.match_len == 3) {
            EXPECT_NE(match, canon);
        }
        if (n > 0) {
            const struct lang &prev = langmap[n - 1];
            EXPECT_LT(std::string(prev.match, prev.match_len), match) << "not sorted at " << match;
        }
    }
    EXPECT_EQ(two_letter, 184);
    EXPECT_EQ(langmap_size - two_letter, 20u);

    const char *pairs[][2] = {{"aa", "aar"}, {"bh", "bih"}, {"bo", "tib"}, {"bod", "tib"}, {"cs", "cze"},
                              {"ces", "cze"}, {"de", "ger"}, {"deu", "ger"}, {"en", "eng"}, {"fr", "fre"},
                              {"fra", "fre"}, {"zh", "chi"}, {"zho", "chi"}, {"zu", "zul"}, {"DE", "ger"},
                              {"Zho", "chi"}, {"ger", "-"},   {"eng", "-"},  {"x", "-"},    {"", "-"}};
    for (auto &p : pairs)
        EXPECT_EQ(canonical_of(p[0]), p[1]) << p[0];
}

TEST(LanguageMatch, Scores)
{
    const int top = INT_MAX;
    struct Case {
        std::vector<const char *> prefs;
        const char *tag;
        int want;
    } cases[] = {
        {{"ger", "en"}, "de", top},
        {{"en", "ger"}, "de", top - 1},
        {{"eng", "en-GB"}, "en-US", top - 1000},
        {{"en-GB", "eng"}, "en-US", top - 1000},
        {{"fr-CA", "en-GB"}, "en-US", top - 1 - 1000},
        {{"de", "en"}, "fr", 0},
        {{"en-us"}, "EN-US", top},
        {{"en-US-x-extra"}, "en-US", top},       // extra preference subtags do not count
        {{"en"}, "en-Latn-US", top - 2000},       // two tag subtags not reached
        {{"en-Cyrl-US"}, "en-Latn-US", top - 1000},
        {{"en--US"}, "en-US", top},               // empty pieces do not count
        {{"fre"}, "fra", top},                    // both sides canonicalised
        {{"cze"}, "ces", top},
        {{"de"}, nullptr, 0},
        {{"de"}, "", 0},
        {{"de"}, "-", 0},
        {{""}, "de", 0},
        {{}, "de", 0},
    };
    for (auto &c : cases) {
        std::vector<char *> list;
        for (auto *p : c.prefs)
            list.push_back(const_cast<char *>(p));
        list.push_back(nullptr);
        EXPECT_EQ(qv_match_lang(list.data(), c.tag), c.want) << (c.tag ? c.tag : "(null)") << " first pref "
                                                             << (c.prefs.empty() ? "-" : c.prefs[0]);
    }
    EXPECT_EQ(qv_match_lang(nullptr, "de"), 0);
}

TEST(LanguageFromFileName, Table)
{
    struct Case {
        const char *name;
        const char *lang; // nullptr: none
        int start;
        int flags;
    } cases[] = {
        {"movie.en.srt", "en", 5, 0},
        {"movie.en.forced.srt", "en", 5, TRACK_FORCED},
        {"movie.pt-BR.srt", "pt-BR", 5, 0},
        {"movie.zh-Hant-TW.ass", "zh-Hant-TW", 5, 0},
        {"movie [ru].srt", "ru", 6, 0},
        {"movie (ger).srt", "ger", 6, 0},
        {"movie [ru][forced].srt", "ru", 6, TRACK_FORCED},
        {"movie.hi.srt", nullptr, -1, TRACK_HEARING_IMPAIRED},
        {"movie.en.SDH.srt", "en", 5, TRACK_HEARING_IMPAIRED},
        {"movie.en.cc.default.srt", "en", 5, TRACK_HEARING_IMPAIRED | TRACK_DEFAULT},
        {"movie.en.default.forced.srt", "en", 5, TRACK_DEFAULT | TRACK_FORCED},
        {"  movie.de.srt  ", "de", 7, 0},
        {"en.srt", nullptr, -1, 0},
        {".en.srt", nullptr, -1, 0},
        {"movie_en.srt", nullptr, -1, 0},
        {"movie.english.srt", nullptr, -1, 0},
        {"movie.e.srt", nullptr, -1, 0},
        {"movie.en-toolongsubtag.srt", nullptr, -1, 0},
        {"movie.en-.srt", nullptr, -1, 0},
        {"movie.-en.srt", nullptr, -1, 0},
        {"movie.srt", nullptr, -1, 0},
        {"a.srt", nullptr, -1, 0},
        {"[forced].srt", nullptr, -1, TRACK_FORCED},
        {"x.forced", nullptr, -1, 0},
        {"", nullptr, -1, 0},
    };
    for (auto &c : cases) {
        int start = 42, flags = 42;
        bstr name = bstr0(c.name);
        bstr lang = qv_guess_lang_from_filename(name, &start, &flags);
        if (c.lang) {
            EXPECT_EQ(S(lang), c.lang) << c.name;
            EXPECT_GE(lang.start, name.start) << "a view into the name";
        } else {
            EXPECT_EQ(lang.start, nullptr) << c.name << " gave " << S(lang);
        }
        EXPECT_EQ(start, c.start) << c.name;
        EXPECT_EQ(flags, c.flags) << c.name;
        // The optional outputs may be left out.
        EXPECT_EQ(S(qv_guess_lang_from_filename(name, nullptr, nullptr)), c.lang ? c.lang : "") << c.name;
    }
}

} // namespace
