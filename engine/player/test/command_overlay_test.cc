// Overlays laid over the video by commands: "overlay-add" from memory, a
// descriptor and a file, seen in a raw screenshot with the OSD drawn;
// "overlay-remove"; the bad-argument table; memory and descriptors refused
// for an IPC connection; "osd-overlay" with its bounds.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <map>

#include "player/test/client_support.h"
#include "player/test/play_support.h"
#include "test/support/temp_dir.h"

using namespace qov_client_test;
using namespace qov_play_test;

namespace {

// A paused black 160x96 clip on the "null" output.
struct OverlayPlayer : Player {
    explicit OverlayPlayer(const std::string &dir, const char *ipc = nullptr) : Player(false)
    {
        file = clip(dir, "black.mp4", "-f lavfi -i color=black:size=160x96:rate=25:duration=2 -c:v libx264 "
                                      "-pix_fmt yuv444p");
        qov_set_option_string(h, "vo", "null");
        qov_set_option_string(h, "ao", "null");
        qov_set_option_string(h, "pause", "yes");
        if (ipc)
            qov_set_option_string(h, "input-ipc-server", ipc);
        qov_initialize(h);
        const char *args[] = {"loadfile", file.c_str(), nullptr};
        qov_command(h, args);
        ready = !file.empty() && wait_for(h, QOV_EVENT_PLAYBACK_RESTART, 20) != nullptr;
    }
    std::string file;
    bool ready = false;

    // B, G, R of pixel x, y of a raw BGRA screenshot with the OSD drawn.
    std::array<int, 3> pixel(int x, int y)
    {
        const char *args[] = {"screenshot-raw", "osd", "bgra", nullptr};
        qov_node res = {};
        std::array<int, 3> px = {-1, -1, -1};
        if (qov_command_ret(h, args, &res) != 0)
            return px;
        int64_t stride = 0;
        const qov_byte_array *data = nullptr;
        for (int n = 0; n < res.u.list->num; n++) {
            if (!strcmp(res.u.list->keys[n], "stride"))
                stride = res.u.list->values[n].u.int64;
            if (!strcmp(res.u.list->keys[n], "data"))
                data = res.u.list->values[n].u.ba;
        }
        if (data && (size_t)(y * stride + x * 4 + 3) < data->size) {
            const unsigned char *p = (const unsigned char *)data->data + y * stride + x * 4;
            px = {p[0], p[1], p[2]};
        }
        qov_free_node_contents(&res);
        return px;
    }

    int add(int id, int x, int y, const std::string &src, int w, int h, int stride, int offset = 0)
    {
        std::vector<std::string> a = {"overlay-add",        std::to_string(id), std::to_string(x),
                                      std::to_string(y),    src,                std::to_string(offset),
                                      "bgra",               std::to_string(w),  std::to_string(h),
                                      std::to_string(stride)};
        std::vector<const char *> argv;
        for (const std::string &s : a)
            argv.push_back(s.c_str());
        argv.push_back(nullptr);
        return qov_command(this->h, argv.data());
    }
};

// w x h opaque BGRA pixels of one colour (premultiplied, alpha 255).
std::string bgra(int w, int h, int stride, unsigned char b, unsigned char g, unsigned char r)
{
    std::string s((size_t)stride * h, '\0');
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            char *p = &s[(size_t)y * stride + x * 4];
            p[0] = (char)b, p[1] = (char)g, p[2] = (char)r, p[3] = (char)255;
        }
    }
    return s;
}

bool near(std::array<int, 3> a, std::array<int, 3> b)
{
    for (int n = 0; n < 3; n++) {
        if (abs(a[n] - b[n]) > 2)
            return false;
    }
    return true;
}

TEST(CommandOutputs, OverlaySourcesAreShownAndRemoved)
{
    qov_test::TempDir dir;
    OverlayPlayer p(dir.path);
    ASSERT_TRUE(p.ready);
    const std::array<int, 3> black = {0, 0, 0};
    ASSERT_TRUE(near(p.pixel(12, 12), black));

    // Memory of this process (an in-process handle), with a padded stride.
    std::string mem = bgra(8, 8, 40, 255, 0, 0);
    ASSERT_EQ(p.add(0, 10, 10, "&" + std::to_string((uintptr_t)mem.data()), 8, 8, 40), 0);
    // A descriptor, read from an offset.
    std::string pixels = std::string(100, 'x') + bgra(8, 8, 32, 0, 255, 0);
    int fd = memfd_create("overlay", MFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, pixels.data(), pixels.size()), (ssize_t)pixels.size());
    ASSERT_EQ(p.add(1, 40, 20, "@" + std::to_string(fd), 8, 8, 32, 100), 0);
    // A file path.
    std::string path = dir.path + "/red.bgra";
    write_file(path, bgra(8, 8, 32, 0, 0, 255));
    ASSERT_EQ(p.add(5, 80, 60, path, 8, 8, 32), 0);

    EXPECT_TRUE(near(p.pixel(13, 13), {255, 0, 0}));
    EXPECT_TRUE(near(p.pixel(43, 23), {0, 255, 0}));
    EXPECT_TRUE(near(p.pixel(83, 63), {0, 0, 255}));
    EXPECT_TRUE(near(p.pixel(30, 30), black));
    // The address in hexadecimal names the same memory; the slot is replaced.
    char hex[40];
    snprintf(hex, sizeof(hex), "&%#lx", (unsigned long)(uintptr_t)mem.data());
    std::string yellow = bgra(8, 8, 40, 0, 255, 255);
    memcpy(mem.data(), yellow.data(), mem.size());
    ASSERT_EQ(p.add(0, 10, 10, hex, 8, 8, 40), 0);
    EXPECT_TRUE(near(p.pixel(13, 13), {0, 255, 255}));

    // Removing one slot keeps the others; an unused id does nothing.
    const char *remove[] = {"overlay-remove", "1", nullptr};
    ASSERT_EQ(qov_command(p.h, remove), 0);
    const char *unused[] = {"overlay-remove", "40", nullptr};
    ASSERT_EQ(qov_command(p.h, unused), 0);
    EXPECT_TRUE(near(p.pixel(43, 23), black));
    EXPECT_TRUE(near(p.pixel(13, 13), {0, 255, 255}));
    EXPECT_TRUE(near(p.pixel(83, 63), {0, 0, 255}));
    close(fd);
}

TEST(CommandOutputs, OverlayAddRefusesBadArguments)
{
    qov_test::TempDir dir;
    OverlayPlayer p(dir.path);
    ASSERT_TRUE(p.ready);
    std::string path = dir.path + "/short.bgra";
    write_file(path, bgra(8, 7, 32, 0, 0, 255)); // one row short of 8 rows
    struct Case {
        int id, w, h, stride, offset;
        std::string src, fmt, message;
    } cases[] = {
        {64, 8, 8, 32, 0, path, "bgra", "overlay-add: invalid id 64"},
        {-1, 8, 8, 32, 0, path, "bgra", "overlay-add: invalid id -1"},
        {0, 8, 8, 24, 0, path, "bgra", "overlay-add: inconsistent parameters"},
        {0, 8, 8, 34, 0, path, "bgra", "overlay-add: inconsistent parameters"},
        {0, 0, 8, 32, 0, path, "bgra", "overlay-add: inconsistent parameters"},
        {0, 8, 8, 32, 0, path, "rgba", "overlay-add: unsupported OSD format 'rgba'"},
        {0, 8, 8, 32, 0, path, "bgra", "overlay-add: could not open or map '" + path + "'"},
        {0, 8, 4, 32, 64, path, "bgra", ""},
        {0, 8, 4, 32, -4, path, "bgra", "could not open or map"},
        {0, 8, 8, 32, 0, dir.path + "/none", "bgra", "could not open or map"},
        {0, 8, 8, 32, 0, "&12x", "bgra", "could not open or map '&12x'"},
        {0, 8, 8, 32, 0, "&0", "bgra", "could not open or map"},
        {0, 8, 8, 32, 0, "@-1", "bgra", "could not open or map"},
    };
    qov_request_log_messages(p.h, "error");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message + " " + c.src);
        std::vector<std::string> a = {"overlay-add", std::to_string(c.id), "0", "0", c.src, std::to_string(c.offset),
                                      c.fmt, std::to_string(c.w), std::to_string(c.h), std::to_string(c.stride)};
        std::vector<const char *> argv;
        for (const std::string &s : a)
            argv.push_back(s.c_str());
        argv.push_back(nullptr);
        int r = qov_command(p.h, argv.data());
        if (c.message.empty()) {
            EXPECT_EQ(r, 0);
            continue;
        }
        EXPECT_LT(r, 0);
        EXPECT_TRUE(wait_log(p.h, c.message.c_str()));
    }
    // Nothing but the one valid overlay (4 rows from offset 64) is shown.
    EXPECT_TRUE(near(p.pixel(3, 1), {0, 0, 255}));
    EXPECT_TRUE(near(p.pixel(3, 6), {0, 0, 0}));
}

// One JSON line to the socket at path and the reply line.
std::string ipc_request(const std::string &path, const std::string &line)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr = {.sun_family = AF_UNIX, .sun_path = {}};
    snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", path.c_str());
    std::string reply;
    if (fd >= 0 && connect(fd, (sockaddr *)&addr, sizeof(addr)) == 0) {
        std::string out = line + "\n";
        if (write(fd, out.data(), out.size()) == (ssize_t)out.size()) {
            char c;
            while (read(fd, &c, 1) == 1 && c != '\n')
                reply += c;
        }
    }
    if (fd >= 0)
        close(fd);
    return reply;
}

TEST(CommandOutputs, OverlayMemoryAndDescriptorsOnlyForInProcessHandles)
{
    qov_test::TempDir dir;
    std::string sock = dir.path + "/ipc";
    OverlayPlayer p(dir.path, sock.c_str());
    ASSERT_TRUE(p.ready);
    std::string mem = bgra(8, 8, 32, 255, 0, 0);
    std::string path = dir.path + "/green.bgra";
    write_file(path, bgra(8, 8, 32, 0, 255, 0));
    int fd = memfd_create("overlay", MFD_CLOEXEC);
    ASSERT_EQ(write(fd, mem.data(), mem.size()), (ssize_t)mem.size());
    auto request = [&](const std::string &src) {
        return ipc_request(sock, "{\"command\": [\"overlay-add\", 2, 10, 10, \"" + src +
                                     "\", 0, \"bgra\", 8, 8, 32]}");
    };
    EXPECT_NE(request("&" + std::to_string((uintptr_t)mem.data())).find("\"error\":\"error running command\""),
              std::string::npos);
    EXPECT_NE(request("@" + std::to_string(fd)).find("\"error\":\"error running command\""), std::string::npos);
    EXPECT_TRUE(near(p.pixel(13, 13), {0, 0, 0}));
    EXPECT_NE(request(path).find("\"error\":\"success\""), std::string::npos);
    EXPECT_TRUE(near(p.pixel(13, 13), {0, 255, 0}));
    close(fd);
}

TEST(CommandOutputs, OsdOverlayComputesBounds)
{
    qov_test::TempDir dir;
    OverlayPlayer p(dir.path);
    ASSERT_TRUE(p.ready);
    auto overlay = [&](const char *format, const char *data, const char *bounds) {
        const char *args[] = {"osd-overlay", "7", format, data, "1280", "720", "0", "no", bounds, nullptr};
        qov_node res = {};
        std::map<std::string, double> out;
        EXPECT_EQ(qov_command_ret(p.h, args, &res), 0);
        EXPECT_EQ(res.format, QOV_FORMAT_NODE_MAP);
        if (res.format == QOV_FORMAT_NODE_MAP) {
            for (int n = 0; n < res.u.list->num; n++)
                out[res.u.list->keys[n]] = res.u.list->values[n].u.double_;
        }
        qov_free_node_contents(&res);
        return out;
    };
    const char *text = "{\\an7\\pos(100,200)\\fs40}Hello";
    EXPECT_TRUE(overlay("ass-events", text, "no").empty());
    std::map<std::string, double> rc = overlay("ass-events", text, "yes");
    ASSERT_EQ(rc.size(), 4u);
    EXPECT_NEAR(rc["x0"], 100, 10);
    EXPECT_NEAR(rc["y0"], 200, 10);
    EXPECT_GT(rc["x1"], rc["x0"] + 20);
    EXPECT_GT(rc["y1"], rc["y0"] + 10);
    EXPECT_TRUE(overlay("ass-events", "", "yes").empty());
    EXPECT_TRUE(overlay("none", "", "yes").empty());
}

} // namespace
