// URL escaping and unescaping, "file://" URLs as paths, cookie files and
// the network options handed to libavformat.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/compat/libavformat.h"
#include "options/m_config_core.h"
#include "stream/lavf_dict.h"
#include "stream/network_options.h"
#include "stream/test/stream_env.h"
#include "test/support/temp_dir.h"

namespace {

using qov_test::StreamEnv;
using qov_test::TempDir;

std::string take(char *s)
{
    std::string res = s ? s : "<null>";
    ta_free(s);
    return res;
}

TEST(StreamUrl, UnescapeAndEscape)
{
    const std::vector<std::pair<std::string, std::string>> unescape = {
        {"a%20b", "a b"},   {"%41%62%7e", "Ab~"}, {"%4a%4A", "JJ"}, {"100%", "100%"}, {"5%4", "5%4"},
        {"%zz1", "%zz1"},   {"%2", "%2"},         {"%%41", "%A"},   {"", ""},         {"%e2%82%ac", "\xe2\x82\xac"},
        {"x%00y", std::string("x")},
    };
    for (const auto &[in, out] : unescape) {
        std::string buf = in;
        qv_url_unescape_inplace(buf.data());
        EXPECT_EQ(std::string(buf.c_str()), out) << in;
        EXPECT_EQ(take(qv_url_unescape(nullptr, (char *)in.c_str())), std::string(out.c_str())) << in;
    }

    struct Escape {
        std::string in;
        const char *ok;
        std::string out;
    };
    const std::vector<Escape> escape = {
        {"a b~c", nullptr, "a%20b~c"},
        {"http://h/a b?x=1&y=\xc3\xa9", ":/?#[]@!$&'()*+,;=%", "http://h/a%20b?x=1&y=%C3%A9"},
        {"a/b c", "/", "a/b%20c"},
        {"a/b c", "~/", "a%2Fb c"},
        {"AZaz09-._~", nullptr, "AZaz09-._~"},
        {"\"<>\\^`{|}", nullptr, "%22%3C%3E%5C%5E%60%7B%7C%7D"},
    };
    for (const Escape &e : escape)
        EXPECT_EQ(take(qv_url_escape(nullptr, e.in.c_str(), e.ok)), e.out) << e.in;

    // "file" URLs, the protocol compared ignoring case.
    EXPECT_EQ(take(qv_file_url_to_filename(nullptr, bstr0("file:///a%20b"))), "/a b");
    EXPECT_EQ(take(qv_file_url_to_filename(nullptr, bstr0("FILE://x"))), "x");
    EXPECT_EQ(take(qv_file_url_to_filename(nullptr, bstr0("file://"))), "");
    EXPECT_EQ(take(qv_file_url_to_filename(nullptr, bstr0("http://x"))), "<null>");
    EXPECT_EQ(take(qv_file_url_to_filename(nullptr, bstr0("/plain"))), "<null>");
    EXPECT_EQ(take(qv_file_get_path(nullptr, bstr0("/plain%20x"))), "/plain%20x");
    EXPECT_EQ(take(qv_file_get_path(nullptr, bstr0("file:///a%20b"))), "/a b");
    EXPECT_EQ(take(qv_file_get_path(nullptr, bstr0("http://x"))), "<null>");
}

TEST(StreamNetworkOptions, CookieFiles)
{
    StreamEnv env;
    TempDir dir;
    std::string file = dir.write("cookies.txt", "# comment line\n"
                                                ".example.com\tTRUE\t/\tFALSE\t0\tfirst\tone\n"
                                                "six\tcolumns\tonly\there\t0\tname\n"
                                                "host\tFALSE\t/p\tTRUE\t0\tsecond\ttwo\r\n"
                                                "\n"
                                                "host\tFALSE\t/q\ttrue\t0\tthird\tthree");
    EXPECT_EQ(take(cookies_lavf(nullptr, env.global, env.cap.log, file.c_str())),
              "third=three; path=/q; domain=host; secure\n"
              "second=two; path=/p; domain=host; secure\n"
              "first=one; path=/; domain=.example.com; \n");
    EXPECT_EQ(env.cap.text(), "v: Loading cookie file: " + file + "\n");
    EXPECT_EQ(take(cookies_lavf(nullptr, env.global, env.cap.log, nullptr)), "");
    EXPECT_EQ(take(cookies_lavf(nullptr, env.global, env.cap.log, (dir.path + "/none").c_str())), "");
    EXPECT_NE(env.cap.text().find("v: Error reading\n"), std::string::npos);
}

std::string dict_text(AVDictionary *dict)
{
    std::string res;
    AVDictionaryEntry *t = nullptr;
    while ((t = av_dict_get(dict, "", t, AV_DICT_IGNORE_SUFFIX)))
        res += std::string(t->key) + "=" + t->value + ";";
    return res;
}

TEST(StreamNetworkOptions, DictionaryForLibavformat)
{
    StreamEnv env;
    AVDictionary *dict = nullptr;
    qv_setup_av_network_options(&dict, nullptr, env.global, env.cap.log);
    EXPECT_EQ(dict_text(dict), "user_agent=libqov;tls_verify=1;icy=1;timeout=60000000;");
    av_dict_free(&dict);

    env.set("user-agent", "");
    env.set("tls-verify", "no");
    env.set("network-timeout", "0");
    env.set("referrer", "http://r/");
    env.set("http-header-fields", "A: 1,B: 2");
    env.set("http-proxy", "http://proxy:3128/");
    env.set("tls-ca-file", "/ca.pem");
    // The user's own libavformat options come last and win.
    env.set("stream-lavf-o", "icy=0,extra=x");
    env.cap.entries();
    qv_setup_av_network_options(&dict, nullptr, env.global, env.cap.log);
    EXPECT_EQ(dict_text(dict), "user_agent=;tls_verify=0;ca_file=/ca.pem;headers=Referer: http://r/\r\nA: 1\r\nB: "
                               "2\r\n;http_proxy=http://proxy:3128/;icy=0;extra=x;");
    av_dict_free(&dict);

    // RTSP gets no timeout.
    env.set("network-timeout", "2.5");
    env.cap.entries();
    qv_setup_av_network_options(&dict, "rtsp", env.global, env.cap.log);
    EXPECT_EQ(dict_text(dict).find("timeout"), std::string::npos);
    EXPECT_EQ(env.cap.text(), "v: Broken FFmpeg RTSP API => not setting timeout.\n");
    av_dict_free(&dict);
    qv_setup_av_network_options(&dict, "hls", env.global, env.cap.log);
    EXPECT_NE(dict_text(dict).find("timeout=2500000;"), std::string::npos);

    // What libavformat did not take is reported, secrets redacted.
    qv_avdict_print_unset(env.cap.log, QV_MSGL_WARN, dict);
    std::string text = env.cap.text();
    EXPECT_NE(text.find("warn: Could not set AVOption headers='<redacted>'\n"), std::string::npos) << text;
    EXPECT_NE(text.find("warn: Could not set AVOption http_proxy='<redacted>'\n"), std::string::npos) << text;
    EXPECT_NE(text.find("warn: Could not set AVOption ca_file='/ca.pem'\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("proxy:3128"), std::string::npos) << text;
    av_dict_free(&dict);
}

TEST(StreamNetworkOptions, CachesDoNotShowSecretValues)
{
    StreamEnv env;
    m_config_cache *writer = m_config_cache_alloc(nullptr, env.global, &stream_lavf_conf);
    m_config_cache *reader = m_config_cache_alloc(nullptr, env.global, &stream_lavf_conf);
    reader->debug = env.cap.log;
    auto *w = (stream_lavf_params *)writer->opts;
    // String values are blocks of their own, owned by the cache.
    ta_free(w->http_proxy);
    w->http_proxy = ta_xstrdup(nullptr, "http://user:pw-secret@proxy/");
    ASSERT_TRUE(m_config_cache_write_opt(writer, &w->http_proxy));
    ta_free(w->useragent);
    w->useragent = ta_xstrdup(nullptr, "agent");
    ASSERT_TRUE(m_config_cache_write_opt(writer, &w->useragent));
    env.cap.entries();
    EXPECT_TRUE(m_config_cache_update(reader));
    std::string text = env.cap.text();
    EXPECT_NE(text.find("Option 'http-proxy' changed from '<redacted>' to' <redacted>'"), std::string::npos) << text;
    EXPECT_NE(text.find("Option 'user-agent' changed from 'libqov' to' agent'"), std::string::npos) << text;
    EXPECT_EQ(text.find("pw-secret"), std::string::npos) << text;
    ta_free(reader);
    ta_free(writer);
}

}  // namespace
