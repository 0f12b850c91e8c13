// The libavformat handler against an HTTP server on 127.0.0.1 that the test
// starts: seeking with Range requests, ICY titles, cookies and custom
// headers, the network time-out, and secrets kept out of the log.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/tags.h"
#include "stream/test/stream_env.h"
#include "test/support/temp_dir.h"

extern char **environ;

namespace {

using qov_test::StreamEnv;
using qov_test::TempDir;

// The test server (node), bounded in time: it ends when its standard input
// closes or after a minute.
struct HttpServer {
    pid_t pid = -1;
    int to_child = -1;
    int port = 0;

    HttpServer()
    {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC))
            return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        std::string script = std::string(QRB_SOURCE_DIR) + "/engine/stream/test/http_server.mjs";
        const char *argv[] = {"node", script.c_str(), nullptr};
        if (posix_spawnp(&pid, "node", &fa, nullptr, (char **)argv, environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        close(in[0]);
        close(out[1]);
        to_child = in[1];
        std::string line;
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n')
            line += c;
        close(out[0]);
        port = atoi(line.c_str());
    }
    ~HttpServer()
    {
        close(to_child);
        if (pid > 0)
            waitpid(pid, nullptr, 0);
    }
    std::string url(const std::string &path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
};

std::string test_bytes(size_t size)
{
    std::string res(size, '\0');
    for (size_t n = 0; n < size; n++)
        res[n] = (char)((n * 7 + (n >> 8)) & 255);
    return res;
}

std::string fetch(StreamEnv &env, const std::string &url)
{
    stream *s = stream_create(url.c_str(), STREAM_ORIGIN_DIRECT, nullptr, env.global);
    if (!s)
        return "<no stream>";
    std::string res = qov_test::read_all(s);
    free_stream(s);
    return res;
}

TEST(StreamLavf, SeeksWithRangeRequests)
{
    HttpServer server;
    ASSERT_GT(server.port, 0);
    StreamEnv env;
    env.set("stream-buffer-size", "4096");
    std::string data = test_bytes(300000);
    stream *s = stream_create(server.url("/data?size=300000").c_str(), STREAM_ORIGIN_FS, nullptr, env.global);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->info->name, "ffmpeg");
    EXPECT_EQ(s->origin, STREAM_ORIGIN_NET);
    EXPECT_TRUE(s->seekable && s->streaming && s->is_network);
    EXPECT_STREQ(s->mime_type, "application/x-test");
    EXPECT_EQ(stream_get_size(s), 300000);

    std::string buf(1000, '\0');
    EXPECT_EQ(stream_read(s, buf.data(), 1000), 1000);
    EXPECT_EQ(buf, data.substr(0, 1000));
    EXPECT_TRUE(stream_seek(s, 200000));
    EXPECT_EQ(s->total_seeks, 1u);
    EXPECT_EQ(stream_read(s, buf.data(), 1000), 1000);
    EXPECT_EQ(buf, data.substr(200000, 1000));
    free_stream(s);

    std::string log = fetch(env, server.url("/requests"));
    EXPECT_NE(log.find("\"range\":\"bytes=200000-\""), std::string::npos) << log;
}

TEST(StreamLavf, IcyTitlesWithTheirCharset)
{
    HttpServer server;
    ASSERT_GT(server.port, 0);
    struct Title {
        std::string hex, title;
        const char *codepage;
    };
    // UTF-8 stays; other bytes (not valid UTF-8) are read in the charset
    // "metadata-codepage" names, Latin-1 when it asks for a guess.
    const std::vector<Title> titles = {
        {"536f6e67", "Song", nullptr},
        {"d09fd0b5d181d0bdd18f", "\xd0\x9f\xd0\xb5\xd1\x81\xd0\xbd\xd1\x8f", "cp1251"},
        {"436166e9", "Caf\xc3\xa9", nullptr},
        {"cff0e8e2e5f2", "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82", "cp1251"},
        {"cff0e8e2e5f2", "\xc3\x8f\xc3\xb0\xc3\xa8\xc3\xa2\xc3\xa5\xc3\xb2", "auto"},
    };
    for (const Title &t : titles) {
        SCOPED_TRACE(t.title);
        StreamEnv env;
        if (t.codepage)
            env.set("metadata-codepage", t.codepage);
        stream *s = stream_create(server.url("/icy?title=" + t.hex).c_str(), STREAM_ORIGIN_DIRECT, nullptr,
                                  env.global);
        ASSERT_NE(s, nullptr);
        // The audio bytes arrive without the metadata blocks.
        EXPECT_EQ(qov_test::read_all(s), std::string(48, '\x55'));
        qv_tags *tags = nullptr;
        ASSERT_EQ(stream_control(s, STREAM_CMD_GET_METADATA, &tags), 1);
        ASSERT_NE(tags, nullptr);
        EXPECT_STREQ(qv_tags_get_str(tags, "icy-title"), t.title.c_str());
        EXPECT_STREQ(qv_tags_get_str(tags, "icy-name"), "Test Radio");
        ta_free(tags);
        // The same packet is reported once.
        tags = nullptr;
        EXPECT_EQ(stream_control(s, STREAM_CMD_GET_METADATA, &tags), -1);
        EXPECT_EQ(tags, nullptr);
        EXPECT_EQ(stream_control(s, STREAM_CMD_HAS_TIME_SEEK, nullptr), -1);
        free_stream(s);
    }
}

TEST(StreamLavf, CookiesAndCustomHeaders)
{
    HttpServer server;
    ASSERT_GT(server.port, 0);
    StreamEnv env;
    TempDir dir;
    // libavformat compares the cookie domain with the host and its port.
    std::string host = "127.0.0.1:" + std::to_string(server.port);
    std::string cookies = dir.write("cookies.txt", "# Netscape HTTP Cookie File\n" + host +
                                                       "\tFALSE\t/\tFALSE\t0\tfirst\tone\n" + host +
                                                       "\tFALSE\t/\tFALSE\t0\tbroken\n" + host +
                                                       "\tFALSE\t/echo\tFALSE\t0\tsecond\ttwo\n" + host +
                                                       "\tFALSE\t/other\tFALSE\t0\tthird\tthree\n");
    env.set("cookies", "yes");
    env.set("cookies-file", cookies.c_str());
    env.set("http-header-fields", "X-First: 1,X-Second: two words");
    env.set("referrer", "http://example.invalid/page");
    std::string echo = fetch(env, server.url("/echo"));
    EXPECT_NE(echo.find("\"user-agent\":\"libqov\""), std::string::npos) << echo;
    EXPECT_NE(echo.find("\"x-first\":\"1\""), std::string::npos) << echo;
    EXPECT_NE(echo.find("\"x-second\":\"two words\""), std::string::npos) << echo;
    EXPECT_NE(echo.find("\"referer\":\"http://example.invalid/page\""), std::string::npos) << echo;
    EXPECT_NE(echo.find("second=two"), std::string::npos) << echo;
    EXPECT_NE(echo.find("first=one"), std::string::npos) << echo;
    EXPECT_EQ(echo.find("broken"), std::string::npos) << echo;
    EXPECT_EQ(echo.find("third"), std::string::npos) << echo;
}

TEST(StreamLavf, NetworkTimeoutEndsAWaitForAnAnswer)
{
    HttpServer server;
    ASSERT_GT(server.port, 0);
    StreamEnv env;
    env.set("network-timeout", "0.5");
    std::string url = server.url("/silent");
    EXPECT_EQ(stream_create(url.c_str(), STREAM_ORIGIN_DIRECT, nullptr, env.global), nullptr);
    EXPECT_EQ(env.errors(), "Failed to open " + url + ".\n");
    // The server saw the request: the open ended by the time-out.
    EXPECT_NE(fetch(env, server.url("/requests")).find("/silent"), std::string::npos);
}

TEST(StreamLavf, SecretsAreNotLogged)
{
    HttpServer server;
    ASSERT_GT(server.port, 0);
    StreamEnv env;
    TempDir dir;
    std::string cookies = dir.write("cookies.txt", "127.0.0.1\tFALSE\t/\tFALSE\t0\tsession\tcookie-secret\n");
    env.set("cookies", "yes");
    env.set("cookies-file", cookies.c_str());
    env.set("http-header-fields", "Authorization: Bearer header-secret");
    env.set("http-proxy", "http://user:proxy-secret@127.0.0.1:1/");
    env.set("tls-key-file", "/keys/secret-key.pem");
    // Setting the options does not show them either.
    std::string setting = env.cap.text();
    EXPECT_NE(setting.find("v: Setting option 'http-proxy' = '<redacted>' (flags = 0)\n"), std::string::npos)
        << setting;
    for (const char *secret : {"header-secret", "proxy-secret", "secret-key"})
        EXPECT_EQ(setting.find(secret), std::string::npos) << secret << "\n" << setting;
    // A plain TCP connection takes none of the HTTP options.
    std::string url = "tcp://127.0.0.1:" + std::to_string(server.port);
    stream *s = stream_create(url.c_str(), STREAM_ORIGIN_DIRECT, nullptr, env.global);
    ASSERT_NE(s, nullptr);
    free_stream(s);
    std::string log = env.cap.text();
    for (const char *key : {"cookies", "headers", "http_proxy", "key_file"})
        EXPECT_NE(log.find(std::string("Could not set AVOption ") + key + "='<redacted>'\n"), std::string::npos)
            << key << "\n" << log;
    EXPECT_NE(log.find("Could not set AVOption user_agent='libqov'\n"), std::string::npos) << log;
    for (const char *secret : {"cookie-secret", "header-secret", "proxy-secret", "secret-key"})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret << "\n" << log;
}

}  // namespace
