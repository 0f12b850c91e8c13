// "kitty" on a real pseudo-terminal: the graphics commands are parsed back,
// base64 chunks decoded and shared-memory objects read (and unlinked, as the
// terminal does), and the pictures compared with swscale's scaling of the
// same frames with the OSD drawn on them; sizes, multiplexer wrapping,
// resizes, exit sequences and shared-memory failures.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <set>

extern "C" {
#include <libavutil/base64.h>
}

#include "osdep/timer.h"
#include "video/test/vo_terminal_fixture.h"

namespace {

using qov_test::Cursor;
using qov_test::TermClip;
using qov_test::TermRun;

// One picture sent to the terminal.
struct Image {
    int top = -1, left = -1; // the cursor position sent before it
    int w = 0, h = 0;
    bool shm = false;
    std::string name;              // shared-memory object
    std::vector<std::string> chunks; // base64 text per sequence
    std::vector<int> more;         // m= of every sequence after the first
    std::string rgb;               // decoded pixels
};

// What the output held, in order.
struct Stream {
    std::vector<std::string> units; // "delete", "clear", "image", "pos R C", or the private modes
    std::vector<Image> images;
};

std::string decode_base64(const std::string &text)
{
    std::string out(text.size() * 3 / 4 + 3, '\0');
    int n = av_base64_decode((uint8_t *)out.data(), text.c_str(), (int)out.size());
    out.resize(n > 0 ? n : 0);
    return out;
}

// Parses the whole output with every unit wrapped in prefix and suffix; the
// final cursor placement is written unwrapped. False at the first byte that
// does not fit.
bool parse_stream(const std::string &out, Stream *st, const std::string &pre = "", const std::string &suf = "")
{
    const std::string end = pre + "\33\\" + suf;
    Cursor c{out};
    int row, col;
    while (!c.at_end()) {
        size_t at = c.pos;
        if (c.eat(pre + "\33_Ga=d;" + suf + end)) {
            st->units.push_back("delete");
        } else if (c.eat("\33[2J")) {
            st->units.push_back("clear");
        } else if (c.eat("\33[?")) {
            std::string mode;
            if (!c.take_until(std::string(1, out[out.find_first_of("hl", c.pos)]), &mode))
                return false;
            st->units.push_back("?" + mode + out[c.pos - 1]);
        } else if ((c.eat(pre + "\33[") && c.eat_int(&row) && c.eat(";") && c.eat_int(&col) && c.eat("f") &&
                    c.eat(suf)) ||
                   ((c.pos = at), c.eat("\33[") && c.eat_int(&row) && c.eat(";") && c.eat_int(&col) && c.eat("f"))) {
            st->units.push_back("pos " + std::to_string(row) + " " + std::to_string(col));
        } else if ((c.pos = at), c.eat(pre + "\33_Ga=T,")) {
            Image img;
            const std::string &last = st->units.empty() ? "" : st->units.back();
            sscanf(last.c_str(), "pos %d %d", &img.top, &img.left);
            img.shm = c.eat("t=s,");
            if (!c.eat("f=24,s=") || !c.eat_int(&img.w) || !c.eat(",v=") || !c.eat_int(&img.h) ||
                !c.eat(",C=1,q=2,m=1;"))
                return false;
            if (img.shm) {
                std::string b64;
                if (!c.take_until(suf + end, &b64))
                    return false;
                img.name = "/" + decode_base64(b64);
            } else {
                std::string chunk;
                if (!c.eat(suf) || !c.take_until(end, &chunk))
                    return false;
                img.chunks.push_back(chunk);
                int m = 1;
                while (m == 1) {
                    if (!c.eat(pre + "\33_Gm=") || !c.eat_int(&m) || !c.eat(";" + suf) || !c.take_until(end, &chunk))
                        return false;
                    img.more.push_back(m);
                    img.chunks.push_back(chunk);
                }
                std::string all;
                for (auto &ch : img.chunks)
                    all += ch;
                img.rgb = decode_base64(all);
            }
            st->units.push_back("image");
            st->images.push_back(img);
        } else {
            return false;
        }
    }
    return true;
}

// Reads a shared-memory picture and unlinks its object, as the terminal
// does; false when the object is gone.
bool read_shm(Image *img)
{
    int fd = shm_open(img->name.c_str(), O_RDONLY, 0);
    if (fd < 0)
        return false;
    struct stat sb;
    EXPECT_EQ(fstat(fd, &sb), 0);
    EXPECT_EQ(sb.st_mode & 0777, 0600u);
    EXPECT_EQ(sb.st_size, (off_t)img->w * img->h * 3);
    void *map = mmap(nullptr, sb.st_size, PROT_READ, MAP_SHARED, fd, 0);
    EXPECT_NE(map, MAP_FAILED);
    if (map != MAP_FAILED) {
        img->rgb.assign((const char *)map, sb.st_size);
        munmap(map, sb.st_size);
    }
    close(fd);
    shm_unlink(img->name.c_str());
    return map != MAP_FAILED;
}

bool shm_exists(const std::string &name)
{
    int fd = shm_open(name.c_str(), O_RDONLY, 0);
    if (fd >= 0)
        close(fd);
    return fd >= 0;
}

// Unlinks the objects of the pictures at the end of a test, so that a
// failing check leaves nothing behind.
struct UnlinkAtExit {
    const Stream &st;
    ~UnlinkAtExit()
    {
        for (const Image &img : st.images)
            if (img.shm)
                shm_unlink(img.name.c_str());
    }
};

// The output so far once it holds `count` pictures (what the helper wrote
// before reporting reaches the terminal soon after).
Stream images_when_done(TermRun &run, size_t count)
{
    Stream st;
    for (int tries = 0; tries < 500; tries++) {
        st = Stream{};
        if (parse_stream(run.output_now(), &st) && st.images.size() >= count)
            break;
        qv_sleep_ns(10000000);
    }
    return st;
}

// Plays a helper started with "step" frame by frame and, as a terminal
// does, reads the newest picture's object after each frame (one that a
// later picture superseded before it was read may be gone). `skipped` is a
// frame that sends no picture, or -1. Returns the pictures read; `st`
// holds everything sent.
std::vector<Image> read_while_stepping(TermRun &run, size_t frames, int skipped, Stream *st)
{
    std::vector<Image> read;
    size_t sent = 0;
    for (size_t n = 0; n < frames; n++) {
        EXPECT_TRUE(run.step(n)) << n;
        if ((int)n == skipped)
            continue;
        sent++;
        for (int tries = 0; tries < 500; tries++) {
            *st = images_when_done(run, sent);
            Image img = st->images.empty() ? Image{} : st->images.back();
            if (st->images.size() >= sent && read_shm(&img)) {
                read.push_back(img);
                break;
            }
            qv_sleep_ns(10000000);
        }
    }
    return read;
}

std::vector<std::string> frame_args(const TermClip &clip)
{
    return {"vo=kitty", "clip=" + clip.path, "size=" + std::to_string(clip.w) + "x" + std::to_string(clip.h)};
}

// Shared-memory frames, played one by one as the test steps the helper.
std::vector<std::string> shm_step_args(const TermClip &clip)
{
    std::vector<std::string> args = frame_args(clip);
    args.push_back("opt=vo-kitty-use-shm=yes");
    args.push_back("step");
    return args;
}

// The scaled frames with the overlay's opaque rectangle painted over them.
std::vector<std::string> with_overlay(std::vector<std::string> refs, int w, int x0, int y0, int ow, int oh,
                                      const char rgb[3])
{
    for (auto &r : refs)
        for (int y = y0; y < y0 + oh; y++)
            for (int x = x0; x < x0 + ow; x++)
                r.replace(((size_t)y * w + x) * 3, 3, rgb, 3);
    return refs;
}

const std::vector<std::string> kStartUnits = {"?25l", "?1003h", "?1049h", "delete", "clear"};
const std::vector<std::string> kEndUnits = {"delete", "?25h", "?1003l", "?1049l"};

bool starts_with(const std::vector<std::string> &units, const std::vector<std::string> &head)
{
    return units.size() >= head.size() && std::equal(head.begin(), head.end(), units.begin());
}
bool ends_with(const std::vector<std::string> &units, const std::vector<std::string> &tail)
{
    return units.size() >= tail.size() && std::equal(tail.begin(), tail.end(), units.end() - tail.size());
}

// A 100x50 picture is 15000 bytes, 20000 base64 characters: the first chunk
// after the command, three more marked m=1 and the last m=0.
TEST(KittyOutput, Base64ChunksDecodeToTheScaledFrameWithTheOsd)
{
    TermClip clip(64, 32, 3);
    TermRun run;
    std::vector<std::string> args = {"opt=vo-kitty-width=100", "opt=vo-kitty-height=50", "overlay=10,20,30,8,ff8000"};
    qov_test::run_on_terminal(run, clip, "kitty", args, 80, 25, 800, 500);
    Stream st;
    ASSERT_TRUE(parse_stream(run.output, &st));
    EXPECT_TRUE(starts_with(st.units, kStartUnits));
    EXPECT_TRUE(ends_with(st.units, kEndUnits));
    ASSERT_GE(st.images.size(), 3u);

    const char orange[3] = {(char)0xff, (char)0x80, 0};
    std::vector<std::string> refs = with_overlay(clip.scaled(100, 50), 100, 10, 20, 30, 8, orange);
    int last = -1;
    for (const Image &img : st.images) {
        EXPECT_EQ(img.w, 100);
        EXPECT_EQ(img.h, 50);
        EXPECT_EQ(img.top, 0);
        EXPECT_EQ(img.left, 0);
        ASSERT_EQ(img.chunks.size(), 5u);
        for (size_t n = 0; n < 4; n++)
            EXPECT_EQ(img.chunks[n].size(), 4096u);
        EXPECT_EQ(img.chunks[4].size(), 20000u - 4 * 4096);
        EXPECT_EQ(img.more, (std::vector<int>{1, 1, 1, 0}));
        ASSERT_EQ(img.rgb.size(), 15000u);
        int frame = qov_test::closest_frame(img.rgb, refs, qov_test::kTermMinPsnr);
        ASSERT_GE(frame, 0);
        EXPECT_GE(frame, last);
        last = frame;
        // The overlay is opaque: exactly its colour.
        for (int y = 20; y < 28; y++)
            for (int x = 10; x < 40; x++)
                ASSERT_EQ(img.rgb.compare(((size_t)y * 100 + x) * 3, 3, orange, 3), 0) << x << "," << y;
    }
    EXPECT_EQ(last, 2);
}

// A display of another aspect than the video's: the picture is the
// letterboxed (or pillarboxed) video, and the OSD is drawn on the picture
// itself, its overlay at the same place in each.
TEST(KittyOutput, OsdOnAPictureSmallerThanTheDisplay)
{
    const char orange[3] = {(char)0xff, (char)0x80, 0};
    struct Case {
        int clip_w, clip_h, xpx, ypx;
        int w, h;
    } cases[] = {
        {64, 36, 640, 480, 640, 360}, // 16:9 on 4:3: borders above and below
        {48, 36, 640, 360, 480, 360}, // 4:3 on 16:9: borders left and right
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.clip_w) + "x" + std::to_string(c.clip_h) + " on " + std::to_string(c.xpx) +
                     "x" + std::to_string(c.ypx));
        TermClip clip(c.clip_w, c.clip_h, 2);
        TermRun run;
        qov_test::run_on_terminal(run, clip, "kitty", {"overlay=10,20,30,8,ff8000"}, 80, 24, c.xpx, c.ypx);
        Stream st;
        ASSERT_TRUE(parse_stream(run.output, &st));
        ASSERT_FALSE(st.images.empty());
        std::vector<std::string> refs = with_overlay(clip.scaled(c.w, c.h), c.w, 10, 20, 30, 8, orange);
        for (const Image &img : st.images) {
            ASSERT_EQ(img.w, c.w);
            ASSERT_EQ(img.h, c.h);
            EXPECT_GE(qov_test::closest_frame(img.rgb, refs, qov_test::kTermMinPsnr), 0);
            for (int y = 20; y < 28; y++)
                for (int x = 10; x < 40; x++)
                    ASSERT_EQ(img.rgb.compare(((size_t)y * c.w + x) * 3, 3, orange, 3), 0) << x << "," << y;
        }
    }
}

// A picture that fits one chunk still ends with an m=0 sequence.
TEST(KittyOutput, OneChunkPictureIsCompleted)
{
    TermClip clip(64, 32, 1);
    TermRun run;
    qov_test::run_on_terminal(run, clip, "kitty", {"opt=vo-kitty-width=32", "opt=vo-kitty-height=16"}, 80, 25);
    Stream st;
    ASSERT_TRUE(parse_stream(run.output, &st));
    ASSERT_FALSE(st.images.empty());
    const Image &img = st.images.back();
    ASSERT_EQ(img.chunks.size(), 2u);
    EXPECT_EQ(img.chunks[0].size(), 32u * 16 * 3 * 4 / 3);
    EXPECT_EQ(img.chunks[1], "");
    EXPECT_EQ(img.more, std::vector<int>{0});
    EXPECT_GE(qov_test::pixel_diff(img.rgb, clip.scaled(32, 16)[0]).psnr, qov_test::kTermMinPsnr);
}

// Each frame goes through its own object of an unpredictable name, private
// to the user, which the terminal reads and unlinks.
TEST(KittyOutput, SharedMemoryFramesAreReadFromTheirObjects)
{
    TermClip clip(64, 48, 3);
    TermRun run;
    ASSERT_TRUE(run.start(shm_step_args(clip), 80, 24, 320, 240, true));
    Stream st;
    UnlinkAtExit cleanup{st};
    std::vector<Image> read = read_while_stepping(run, 3, -1, &st);
    run.read_reports("frames-done");
    ASSERT_TRUE(run.reported("frames-done"));
    ASSERT_EQ(read.size(), 3u);
    std::vector<std::string> refs = clip.scaled(320, 240);
    for (size_t n = 0; n < read.size(); n++)
        EXPECT_EQ(qov_test::closest_frame(read[n].rgb, refs, qov_test::kTermMinPsnr), (int)n);
    std::set<std::string> names;
    for (const Image &img : st.images) {
        ASSERT_TRUE(img.shm);
        ASSERT_EQ(img.name.size(), strlen("/qov-kitty-") + 32) << img.name;
        EXPECT_EQ(img.name.compare(0, 11, "/qov-kitty-"), 0);
        EXPECT_EQ(img.name.find_first_not_of("0123456789abcdef", 11), std::string::npos);
        names.insert(img.name);
        EXPECT_EQ(img.w, 320);
        EXPECT_EQ(img.h, 240);
    }
    EXPECT_EQ(names.size(), st.images.size());
    run.finish();
    EXPECT_EQ(run.status, 0);
    Stream all;
    ASSERT_TRUE(parse_stream(run.output, &all));
    EXPECT_EQ(all.images.size(), st.images.size());
    EXPECT_TRUE(ends_with(all.units, kEndUnits));
    for (const std::string &name : names)
        EXPECT_FALSE(shm_exists(name)) << name;
}

// A terminal that never reads the objects (not kitty, or a multiplexer
// without pass-through): a frame's object is unlinked once the next frame
// is sent, so at most two of this run's objects exist while it plays and
// none after it ends.
TEST(KittyOutput, ObjectsTheTerminalNeverReadsDoNotPileUp)
{
    const size_t frames = 8;
    TermClip clip(64, 48, frames);
    TermRun run;
    ASSERT_TRUE(run.start(shm_step_args(clip), 80, 24, 320, 240, true));
    Stream st;
    UnlinkAtExit cleanup{st};
    for (size_t n = 0; n < frames; n++) {
        ASSERT_TRUE(run.step(n));
        st = images_when_done(run, n + 1);
        ASSERT_GE(st.images.size(), n + 1);
        ASSERT_TRUE(shm_exists(st.images.back().name)) << "the newest picture is there to be read";
        int existing = 0;
        for (const Image &img : st.images)
            existing += shm_exists(img.name);
        EXPECT_LE(existing, 2) << "after frame " << n;
    }
    run.finish();
    EXPECT_EQ(run.status, 0);
    Stream all;
    ASSERT_TRUE(parse_stream(run.output, &all));
    ASSERT_GE(all.images.size(), frames);
    for (const Image &img : all.images)
        EXPECT_FALSE(shm_exists(img.name)) << img.name;
}

// With pass-through, tmux (TMUX) or GNU screen (STY) wrapping of every unit.
TEST(KittyOutput, MultiplexerPassthroughWrapsEverySequence)
{
    TermClip clip(64, 48, 1);
    struct Case {
        const char *env;
        bool option;
        const char *prefix, *suffix;
    } cases[] = {
        {"TMUX", true, "\33Ptmux;\33", "\33\\"},
        {"STY", true, "\33P\33", "\33\\"},
        {"TMUX", false, "", ""},
        {nullptr, true, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.env ? c.env : "none") + (c.option ? " on" : " off"));
        if (c.env)
            setenv(c.env, "/tmp/qov-test-mux", 1);
        TermRun run;
        std::vector<std::string> args;
        if (c.option)
            args.push_back("opt=vo-kitty-auto-multiplexer-passthrough=yes");
        qov_test::run_on_terminal(run, clip, "kitty", args, 80, 24, 320, 240);
        if (c.env)
            unsetenv(c.env);
        Stream st;
        ASSERT_TRUE(parse_stream(run.output, &st, c.prefix, c.suffix));
        ASSERT_FALSE(st.images.empty());
        EXPECT_TRUE(starts_with(st.units, kStartUnits));
        EXPECT_TRUE(ends_with(st.units, kEndUnits));
        EXPECT_EQ(st.images.back().w, 320);
        EXPECT_GE(qov_test::pixel_diff(st.images.back().rgb, clip.scaled(320, 240)[0]).psnr, qov_test::kTermMinPsnr);
    }
}

// Display size from the terminal's pixels (320x240 when it gives none), the
// size and position options, and the picture's cell from its rectangle.
TEST(KittyOutput, SizesPositionsAndFallbacks)
{
    TermClip clip(64, 32, 1);
    struct Case {
        int cols, rows, xpx, ypx;
        std::vector<std::string> opts;
        int w, h, top, left;
    } cases[] = {
        {80, 24, 0, 0, {}, 320, 160, 4, 0},           // 320x240 display, letterboxed
        {80, 24, 640, 480, {}, 640, 320, 4, 0},       // 80 * 24 / 480
        {80, 24, 640, 480, {"opt=vo-kitty-rows=48"}, 640, 320, 8, 0},
        {80, 24, 0, 0, {"opt=vo-kitty-width=200", "opt=vo-kitty-height=200"}, 200, 100, 6, 0},
        {80, 24, 640, 480, {"opt=vo-kitty-top=2", "opt=vo-kitty-left=5"}, 640, 320, 2, 5},
        {40, 10, 400, 100, {}, 200, 100, 0, 10},      // pillarboxed: column 100 * 40 / 400
        {40, 10, 400, 100, {"opt=vo-kitty-cols=80"}, 200, 100, 0, 20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.xpx) + "x" + std::to_string(c.ypx) + " " +
                     (c.opts.empty() ? "" : c.opts.back()));
        TermRun run;
        qov_test::run_on_terminal(run, clip, "kitty", c.opts, c.cols, c.rows, c.xpx, c.ypx);
        Stream st;
        ASSERT_TRUE(parse_stream(run.output, &st));
        ASSERT_FALSE(st.images.empty());
        const Image &img = st.images.back();
        EXPECT_EQ(img.w, c.w);
        EXPECT_EQ(img.h, c.h);
        EXPECT_EQ(img.top, c.top);
        EXPECT_EQ(img.left, c.left);
        EXPECT_GE(qov_test::pixel_diff(img.rgb, clip.scaled(c.w, c.h)[0]).psnr, qov_test::kTermMinPsnr);
    }
}

// A terminal resize reaches the output through SIGWINCH: the images are
// deleted, later frames have the new size, and the handler the program had
// installed before is still called.
TEST(KittyOutput, ResizeSignalReconfiguresAndChainsTheHandler)
{
    TermClip clip(64, 48, 3);
    TermRun run;
    qov_test::run_on_terminal(run, clip, "kitty", {"resize@2=100,30,400,300"}, 80, 24, 320, 200);
    EXPECT_TRUE(run.reported("winch 1"));
    Stream st;
    ASSERT_TRUE(parse_stream(run.output, &st));
    ASSERT_GE(st.images.size(), 3u);
    EXPECT_NE(st.images.front().w, 400);
    const Image &img = st.images.back();
    EXPECT_EQ(img.w, 400);
    EXPECT_EQ(img.h, 300);
    EXPECT_EQ(qov_test::closest_frame(img.rgb, clip.scaled(400, 300), qov_test::kTermMinPsnr), 2);
    // One more delete-and-clear, between the sizes.
    EXPECT_EQ(std::count(st.units.begin(), st.units.end(), "clear"), 2);
    size_t first_big = 0;
    while (st.images[first_big].w != 400)
        first_big++;
    int images_seen = 0;
    bool deleted_between = false;
    for (const std::string &u : st.units) {
        images_seen += u == "image";
        if (u == "delete" && images_seen == (int)first_big && first_big > 0)
            deleted_between = true;
    }
    EXPECT_TRUE(deleted_between);
}

// Without the alternate screen the picture's content stays, the images are
// deleted, and the cursor goes to column 0 of the last row.
TEST(KittyOutput, WithoutAltScreenImagesAreDeletedAtExit)
{
    TermClip clip(64, 48, 1);
    TermRun run;
    qov_test::run_on_terminal(run, clip, "kitty", {"opt=vo-kitty-alt-screen=no", "opt=vo-kitty-config-clear=no"}, 80,
                              25, 320, 240);
    Stream st;
    ASSERT_TRUE(parse_stream(run.output, &st));
    ASSERT_FALSE(st.images.empty());
    EXPECT_TRUE(starts_with(st.units, {"?25l", "?1003h", "delete", "pos 0 0", "image"}));
    EXPECT_TRUE(ends_with(st.units, {"delete", "?25h", "?1003l", "pos 25 0"}));
    EXPECT_EQ(std::count(st.units.begin(), st.units.end(), "?1049h"), 0);
    EXPECT_EQ(std::count(st.units.begin(), st.units.end(), "clear"), 0);
}

// A failed step of making the object skips that frame's picture only, with
// its message.
TEST(KittyOutput, SharedMemoryFailureSkipsOneFrame)
{
    TermClip clip(64, 48, 4);
    struct Case {
        const char *fail;
        const char *message;
    } cases[] = {
        {"open:2", "Failed to create shared memory object"},
        {"truncate:2", "Failed to truncate shared memory object"},
        {"mmap:2", "Failed to mmap shared memory object"},
    };
    std::string preload = qov_test::test_program("libvo_kitty_shm_fail.so");
#if defined(__SANITIZE_ADDRESS__)
    // The preloaded failure library comes before the AddressSanitizer
    // runtime in the child's library list, which the runtime refuses by
    // default; the interposed calls work with it in that place.
    const char *asan = getenv("ASAN_OPTIONS");
    std::string asan_options = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
    setenv("ASAN_OPTIONS", asan_options.c_str(), 1);
#endif
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fail);
        setenv("LD_PRELOAD", preload.c_str(), 1);
        setenv("QRB_TEST_SHM_FAIL", c.fail, 1);
        TermRun run;
        bool started = run.start(shm_step_args(clip), 80, 24, 320, 240, true);
        unsetenv("LD_PRELOAD");
        unsetenv("QRB_TEST_SHM_FAIL");
        ASSERT_TRUE(started);
        Stream st;
        UnlinkAtExit cleanup{st};
        std::vector<std::string> refs = clip.scaled(320, 240);
        std::vector<int> frames;
        for (const Image &img : read_while_stepping(run, 4, 1, &st))
            frames.push_back(qov_test::closest_frame(img.rgb, refs, qov_test::kTermMinPsnr));
        EXPECT_EQ(frames, (std::vector<int>{0, 2, 3}));
        run.finish();
        EXPECT_EQ(run.logged(c.message), 1);
        EXPECT_EQ(run.logged("log 1 vo/kitty: " + std::string(c.message)), 1);
    }
}

TEST(KittyOutput, BadOptionValues)
{
    TermClip clip(64, 48, 1);
    for (const char *opt : {"vo-kitty-use-shm=perhaps", "vo-kitty-width=big", "vo-kitty-alt-screen=2"}) {
        SCOPED_TRACE(opt);
        TermRun run;
        std::vector<std::string> args = frame_args(clip);
        args.push_back(std::string("opt=") + opt);
        ASSERT_TRUE(run.start(args, 80, 24, 320, 240));
        run.finish();
        EXPECT_EQ(run.status, 2);
        std::string name(opt, strchr(opt, '=') - opt);
        EXPECT_TRUE(run.reported("option-error " + name));
        EXPECT_GE(run.logged(name), 1);
    }
}

} // namespace
