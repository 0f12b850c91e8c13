// The SDH and regex text filters over ASS event packets: one table of
// (text, options) to output or drop.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "demux/packet.h"
#include "options/m_config_core.h"
#include "sub/sd_filter.h"
#include "sub/test/osd_env.h"
#include "ta/ta.h"

namespace {

using qov_test::OsdEnv;

const char *const kEventFormat = "Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text";
const std::string kPrefix = "3,0,Default,,0,0,0,,";

struct FilterCase {
    const char *text;
    std::vector<std::pair<const char *, const char *>> options;
    std::optional<std::string> output;  // nullopt: dropped
};

// The text after the chain of SDH then regex filter (as the text decoder
// builds it), or nullopt when an event is dropped.
std::optional<std::string> run_chain(OsdEnv &env, const char *format, const std::string &line)
{
    void *ctx = ta_new_context(nullptr);
    auto *opts = (sd_filter_opts *)qv_get_config_group(ctx, env.global, &qv_sub_filter_opts);
    demux_packet *in = new_demux_packet_from(nullptr, line.data(), line.size());
    in->pts = 4.5;
    demux_packet *pkt = in;
    for (const sd_filter_functions *driver : {&sd_filter_sdh, &sd_filter_regex}) {
        sd_filter *ft = ta_xnew(ctx, sd_filter);
        ft->global = env.global;
        ft->log = env.global->log;
        ft->opts = opts;
        ft->driver = driver;
        ft->codec = "ass";
        ft->event_format = format ? ta_xstrdup(ft, format) : nullptr;
        if (!driver->init(ft))
            continue;
        demux_packet *next = pkt ? driver->filter(ft, pkt) : nullptr;
        if (next && next != pkt) {
            EXPECT_EQ(next->pts, 4.5) << "attributes are kept";
        }
        if (pkt != in && pkt != next)
            free_demux_packet(pkt);
        pkt = next;
        if (driver->uninit)
            driver->uninit(ft);
    }
    std::optional<std::string> out;
    if (pkt)
        out = std::string((char *)pkt->buffer, pkt->len);
    if (pkt && pkt != in)
        free_demux_packet(pkt);
    free_demux_packet(in);
    ta_free(ctx);
    return out;
}

const std::vector<std::pair<const char *, const char *>> kSdh = {{"sub-filter-sdh", "yes"}};
const std::vector<std::pair<const char *, const char *>> kSdhHarder = {{"sub-filter-sdh", "yes"},
                                                                      {"sub-filter-sdh-harder", "yes"}};

TEST(SubFilterTest, TextsAndOptionsGiveOutputOrDrop)
{
    const std::vector<FilterCase> cases = {
        {"MAN: Hello", kSdh, "Hello"},
        {"Man: Hello", kSdh, "Man: Hello"},
        {"Man: Hello", kSdhHarder, "Hello"},
        {"[door slams]", kSdh, std::nullopt},
        {"Hello [laughs]", kSdh, "Hello "},
        {"[laughs]   Hello", kSdh, "Hello"},
        {"(WHISPERING) Hi", kSdh, "Hi"},
        {"(whispering) Hi", kSdh, "(whispering) Hi"},
        {"(whispering) Hi", kSdhHarder, "Hi"},
        {"(1984)", kSdh, "(1984)"},
        {"- [MUSIC]\\N- Yes", kSdh, "- Yes"},
        {"- Yes\\N- [MUSIC]", kSdh, "- Yes"},
        {"{\\i1}[MUSIC]{\\i0}", kSdh, std::nullopt},
        {"{\\an8}JOHN: Run!\\NMARY: Why?", kSdh, "{\\an8}Run!\\NWhy?"},
        {"\xef\xbc\x88\xe7\xac\x91\xef\xbc\x89", kSdh, "\xef\xbc\x88\xe7\xac\x91\xef\xbc\x89"},
        {"\xef\xbc\x88WIND\xef\xbc\x89 Go", kSdh, "Go"},
        {"[unterminated", kSdh, "[unterminated"},
        {"MAN: Hello", {}, "MAN: Hello"},
        {"{\\b1}Ads here", {{"sub-filter-regex", "^ads"}, {"sub-filter-regex-plain", "yes"}}, std::nullopt},
        {"{\\b1}Ads here", {{"sub-filter-regex", "^ads"}}, "{\\b1}Ads here"},
        {"Buy ADS now", {{"sub-filter-regex", "ads"}}, std::nullopt},
        {"Buy ADS now", {{"sub-filter-regex", "ads"}, {"sub-filter-regex-enable", "no"}}, "Buy ADS now"},
        {"[MUSIC] Visit example.com", {{"sub-filter-sdh", "yes"}, {"sub-filter-regex", "example"}}, std::nullopt},
        {"line one\\Nspam", {{"sub-filter-regex", "^spam$"}}, "line one\\Nspam"},
    };
    for (const FilterCase &c : cases) {
        OsdEnv env;
        for (const auto &[name, value] : c.options)
            env.set(name, value);
        std::optional<std::string> out = run_chain(env, kEventFormat, kPrefix + c.text);
        std::optional<std::string> want;
        if (c.output)
            want = kPrefix + *c.output;
        EXPECT_EQ(out, want) << "input '" << c.text << "'";
    }
}

TEST(SubFilterTest, InvalidPatternIsReportedAndSkipped)
{
    OsdEnv env;
    env.set("sub-filter-regex", "([a-,spam");
    std::optional<std::string> out = run_chain(env, kEventFormat, kPrefix + "spam and eggs");
    EXPECT_FALSE(out.has_value()) << "the valid pattern still applies";
    int errors = 0;
    for (const auto &e : env.entries())
        errors += e.text.rfind("Regular expression error: '", 0) == 0 && e.level == QV_MSGL_ERR;
    EXPECT_EQ(errors, 1);
}

// Inputs the SDH filter passes unchanged with one log line.
TEST(SubFilterTest, SdhPassesWithAMessage)
{
    struct Case {
        const char *format;
        const char *line;
        const char *message;
    } cases[] = {
        {nullptr, "[MUSIC]", "SDH filtering not possible - format missing\n"},
        {kEventFormat, "3,0,Default", "Malformed event '3,0,Default'\n"},
    };
    for (const Case &c : cases) {
        OsdEnv env;
        env.set("sub-filter-sdh", "yes");
        EXPECT_EQ(run_chain(env, c.format, c.line), std::string(c.line));
        int found = 0;
        for (const auto &e : env.entries())
            found += e.text == c.message;
        EXPECT_EQ(found, 1) << c.message;
    }
}

TEST(SubFilterTest, PlainTextOfAssMarkup)
{
    const std::vector<std::pair<const char *, const char *>> cases = {
        {"{\\b1}Hi{\\b0}\\Nthere\\hyou", "Hi\nthere you"},
        {"a{\\p1}m 0 0 l 10 0{\\p0}b", "ab"},
        {"{\\pos(1,2)}x", "x"},
        {"open {brace", "open {brace"},
        {"line\\nbreak", "line\nbreak"},
    };
    for (const auto &[in, want] : cases) {
        bstr buf = {};
        bstr out = sd_ass_to_plaintext(&buf, nullptr, bstr0(in));
        EXPECT_EQ(std::string((char *)out.start, out.len), want) << in;
        ta_free(buf.start);
    }
}

} // namespace
