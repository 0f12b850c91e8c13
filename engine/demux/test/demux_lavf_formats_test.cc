// More containers through the libavformat demuxer, on files made with the
// ffmpeg tool and compared with ffprobe: MPEG-TS stream ids, two Ogg files
// back to back (timestamp linearisation), AVI with two PCM streams (no PCM
// seek adjustment), an SRT file in CP1251 (converted to UTF-8), an animated
// GIF read from a pipe and an HLS playlist served over HTTP on 127.0.0.1.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "demux/demux_lavf.h"
#include "demux/test/lavf_env.h"
#include "qrb_test/ffmpeg.h"
#include "test/support/temp_dir.h"

using namespace qov_test;

namespace {

struct Files {
    TempDir tmp{"qov-lavf-fmt"};
    std::string dir = tmp.path;
    std::string make(const std::string &name, const std::string &args)
    {
        return qrb_test::ffmpeg_file(args, dir + "/" + name);
    }
};

std::string file_bytes(const std::string &file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

size_t count(const std::map<int, std::vector<LavfPkt>> &packets)
{
    size_t n = 0;
    for (const auto &[index, list] : packets)
        n += list.size();
    return n;
}

// A small HTTP/1.0 file server on 127.0.0.1 that counts the requests per
// path; it serves one request per connection and stops with the object.
struct FileServer {
    std::string root;
    int listen_fd = -1;
    int port = 0;
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::map<std::string, int> hits;
    std::thread thread;

    explicit FileServer(const std::string &dir) : root(dir)
    {
        listen_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int one = 1;
        setsockopt(listen_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        if (bind(listen_fd, (sockaddr *)&addr, sizeof(addr)) == 0 && listen(listen_fd, 16) == 0) {
            socklen_t len = sizeof(addr);
            getsockname(listen_fd, (sockaddr *)&addr, &len);
            port = ntohs(addr.sin_port);
        }
        thread = std::thread([this] { serve(); });
    }
    ~FileServer()
    {
        stop = true;
        thread.join();
        close(listen_fd);
    }
    std::string url(const std::string &path) const
    {
        return "http://127.0.0.1:" + std::to_string(port) + "/" + path;
    }
    int hits_matching(const std::string &ext)
    {
        std::lock_guard<std::mutex> guard(lock);
        int n = 0;
        for (const auto &[path, h] : hits)
            n += path.size() >= ext.size() && path.compare(path.size() - ext.size(), ext.size(), ext) == 0 ? h : 0;
        return n;
    }
    void serve()
    {
        while (!stop) {
            pollfd p = {.fd = listen_fd, .events = POLLIN, .revents = 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            int c = accept(listen_fd, nullptr, nullptr);
            if (c >= 0) {
                answer(c);
                close(c);
            }
        }
    }
    void answer(int c)
    {
        std::string req;
        char buf[2048];
        while (req.find("\r\n\r\n") == std::string::npos) {
            pollfd p = {.fd = c, .events = POLLIN, .revents = 0};
            if (poll(&p, 1, 5000) <= 0)
                return;
            ssize_t r = read(c, buf, sizeof(buf));
            if (r <= 0)
                return;
            req.append(buf, r);
        }
        size_t a = req.find(' '), b = req.find(' ', a + 1);
        std::string path = req.substr(a + 2, b - a - 2);
        path = path.substr(0, path.find('?'));
        {
            std::lock_guard<std::mutex> guard(lock);
            hits[path]++;
        }
        bool known = path.find('/') == std::string::npos && access((root + "/" + path).c_str(), R_OK) == 0;
        std::string body = known ? file_bytes(root + "/" + path) : "";
        std::string head = std::string(known ? "HTTP/1.0 200 OK" : "HTTP/1.0 404 Not Found") +
                           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
        std::string all = head + body;
        for (size_t off = 0; off < all.size();) {
            ssize_t w = write(c, all.data() + off, all.size() - off);
            if (w <= 0)
                return;
            off += w;
        }
    }
};

} // namespace

TEST(DemuxLavfFormats, MpegTsExportsStreamIds)
{
    Files f;
    std::string file = f.make("ids.ts", "-f lavfi -i testsrc=size=64x48:rate=25:duration=1 -f lavfi -i "
                                        "sine=duration=1 -c:v mpeg2video -c:a mp2 -streamid 0:0x1e1 -streamid 1:0x1f2");
    LavfEnv env;
    ASSERT_NE(env.open_file(file), nullptr) << env.log_text();
    EXPECT_STREQ(env.d->filetype, "mpegts");
    ASSERT_EQ(demux_get_num_stream(env.d), 2);
    EXPECT_EQ(env.sh(0)->demuxer_id, 0x1e1);
    EXPECT_EQ(env.sh(1)->demuxer_id, 0x1f2);
    expect_same_packets(env.read_all(), ffprobe_packets(file), "mpegts");
}

TEST(DemuxLavfFormats, ConcatenatedOggIsLinearised)
{
    Files f;
    std::string one = f.make("one.ogg", "-f lavfi -i sine=duration=1 -c:a libvorbis");
    std::string both = f.dir + "/both.ogg";
    run("cat '" + one + "' '" + one + "' > '" + both + "'");
    auto want = ffprobe_packets(both);
    ASSERT_EQ(want.size(), 1u);
    LavfEnv env;
    ASSERT_NE(env.open_file(both), nullptr) << env.log_text();
    EXPECT_STREQ(env.d->filetype, "ogg");
    auto got = env.read_all();
    ASSERT_EQ(count(got), count(want));
    // ffprobe shows the second file restarting at 0; the demuxer keeps
    // counting from where the first file ended.
    const std::vector<LavfPkt> &g = got[0], &w = want[0];
    double shift = 0;
    size_t restart = 0;
    for (size_t n = 0; n < w.size(); n++) {
        if (n > 0 && w[n].pts != QV_NOPTS_VALUE && w[n].pts + 0.5 < w[n - 1].pts)
            restart = n;
        EXPECT_EQ(g[n].size, w[n].size) << n;
    }
    ASSERT_GT(restart, 0u);
    for (size_t n = 1; n < g.size(); n++) {
        if (g[n].pts != QV_NOPTS_VALUE && g[n - 1].pts != QV_NOPTS_VALUE) {
            EXPECT_GE(g[n].pts, g[n - 1].pts - 1e-6) << n;
        }
    }
    shift = g[restart].pts - w[restart].pts;
    EXPECT_GT(shift, 0.9);
    EXPECT_NE(env.log_text().find("Linearizing discontinuity: "), std::string::npos);
}

TEST(DemuxLavfFormats, PcmSeekAdjustmentNeedsASingleStream)
{
    Files f;
    std::string sine = "-f lavfi -i sine=duration=2:sample_rate=48000 ";
    struct Case {
        std::string file;
        bool hack;
    } cases[] = {
        {f.make("one.avi", sine + "-c:a pcm_s16le"), true},
        {f.make("two.avi", sine + "-f lavfi -i sine=duration=2:frequency=880:sample_rate=48000 -map 0 -map 1 "
                                  "-c:a pcm_s16le"),
         false},
    };
    for (const Case &c : cases) {
        LavfEnv env;
        ASSERT_NE(env.open_file(c.file), nullptr) << c.file;
        expect_same_packets(env.read_all(), ffprobe_packets(c.file), c.file);
        lavf_state *priv = (lavf_state *)env.d->priv;
        EXPECT_EQ(priv->pcm_hack_stream != nullptr, c.hack) << c.file;
        env.cap.entries();
        demux_flush(env.d);
        env.d->desc->seek(env.d, 0.7003, 0);
        demux_packet *dp = demux_read_any_packet(env.d);
        ASSERT_NE(dp, nullptr);
        EXPECT_LE(dp->pts, 0.7003);
        free_demux_packet(dp);
        std::string log = env.log_text();
        EXPECT_EQ(log.find("using bullshit libavformat PCM seek hack\n") != std::string::npos, c.hack) << c.file;
    }
}

TEST(DemuxLavfFormats, Cp1251SubtitlesBecomeUtf8)
{
    Files f;
    const std::string text = "Привет, мир";
    std::string utf8 = f.dir + "/utf8.srt", srt = f.dir + "/cp1251.srt";
    {
        std::ofstream out(utf8);
        out << "1\n00:00:01,000 --> 00:00:02,500\n" << text << "\n\n2\n00:00:03,000 --> 00:00:04,000\nДа\n\n";
    }
    run("iconv -f UTF-8 -t CP1251 '" + utf8 + "' > '" + srt + "'");
    ASSERT_EQ(file_bytes(srt).find(text), std::string::npos); // really not UTF-8
    LavfEnv env;
    env.set("sub-codepage", "cp1251");
    ASSERT_NE(env.open_file(srt), nullptr) << env.log_text();
    EXPECT_STREQ(env.d->filetype, "srt");
    ASSERT_EQ(demux_get_num_stream(env.d), 1);
    EXPECT_EQ(env.sh(0)->type, SH_SUB);
    std::vector<std::string> events;
    std::vector<double> times;
    while (demux_packet *dp = demux_read_any_packet(env.d)) {
        events.emplace_back((const char *)dp->buffer, dp->len);
        times.push_back(dp->pts);
        free_demux_packet(dp);
    }
    ASSERT_EQ(events.size(), 2u);
    EXPECT_NE(events[0].find(text), std::string::npos) << events[0];
    EXPECT_NE(events[1].find("Да"), std::string::npos) << events[1];
    EXPECT_DOUBLE_EQ(times[0], 1.0);
    EXPECT_DOUBLE_EQ(times[1], 3.0);
}

TEST(DemuxLavfFormats, AnimatedGifThroughAPipe)
{
    Files f;
    std::string gif = f.make("anim.gif", "-f lavfi -i testsrc=size=48x32:rate=10:duration=1");
    std::string bytes = file_bytes(gif);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::thread writer([&] {
        for (size_t off = 0; off < bytes.size();) {
            ssize_t w = write(fds[1], bytes.data() + off, bytes.size() - off);
            if (w <= 0)
                break;
            off += w;
        }
        close(fds[1]);
    });
    LavfEnv env;
    demuxer *d = env.open_file("fd://" + std::to_string(fds[0]));
    writer.join();
    std::string log = env.log_text();
    ASSERT_NE(d, nullptr) << log;
    EXPECT_STREQ(d->filetype, "gif");
    EXPECT_FALSE(d->seekable);
    // The whole animation was read ahead before libavformat opened it.
    EXPECT_NE(log.find("...did read " + std::to_string(bytes.size()) + " bytes.\n"), std::string::npos) << log;
    ASSERT_EQ(demux_get_num_stream(d), 1);
    EXPECT_STREQ(env.sh(0)->codec->codec, "gif");
    EXPECT_EQ(env.sh(0)->codec->disp_w, 48);
    auto got = env.read_all();
    auto want = ffprobe_packets(gif);
    ASSERT_EQ(count(got), count(want));
    expect_same_packets(got, want, "gif");
    env.close();
    close(fds[0]);
}

TEST(DemuxLavfFormats, HlsOverLoopbackHttp)
{
    Files f;
    std::string list = f.make("list.m3u8", "-f lavfi -i testsrc=size=64x48:rate=25:duration=3 -c:v mpeg2video "
                                           "-g 25 -f hls -hls_time 1 -hls_list_size 0");
    int segments = 0;
    for (size_t pos = 0; (pos = file_bytes(list).find(".ts", pos)) != std::string::npos; pos++)
        segments++;
    ASSERT_GE(segments, 3);
    size_t local_packets = count(ffprobe_packets(list));
    {
        FileServer server(f.dir);
        ASSERT_GT(server.port, 0);
        LavfEnv env;
        ASSERT_NE(env.open_file(server.url("list.m3u8")), nullptr) << env.log_text();
        EXPECT_STREQ(env.d->filetype, "hls");
        EXPECT_EQ(count(env.read_all()), local_packets);
        // Every segment was fetched through a nested open.
        EXPECT_GE(server.hits_matching(".ts"), segments);
        EXPECT_GE(server.hits_matching(".m3u8"), 1);
    }
    {
        FileServer server(f.dir);
        LavfEnv env;
        env.set("access-references", "no");
        demuxer *d = env.open_file(server.url("list.m3u8"));
        if (d) {
            EXPECT_EQ(count(env.read_all()), 0u);
        }
        EXPECT_NE(env.log_text().find("' due to --access-references=no.\n"), std::string::npos);
        EXPECT_EQ(server.hits_matching(".ts"), 0);
    }
}
