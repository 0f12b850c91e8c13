// "tct" on a real pseudo-terminal: the escape stream is parsed back into a
// picture and compared with swscale's scaling of the same frame; sizes,
// centring, options, resizes, the 256-colour mapping and bad input.
#include <gtest/gtest.h>

#include <map>

#include "video/out/vo_tct_color.h"
#include "video/test/vo_terminal_fixture.h"

namespace {

using qov_test::Cursor;
using qov_test::TermClip;
using qov_test::TermRun;

const std::string kStart = "\33[?25l\33[?1003h\33[?1049h";
const std::string kEnd = "\33[?25h\33[?1003l\33[?1049l";

// One painted picture as read back from the terminal.
struct Paint {
    std::vector<std::pair<int, int>> row_starts; // (row, column) of each text row
    int cells = -1;                              // cells per row
    bool half = false, palette = false;
    std::string rgb;        // 24-bit colours, pixel rows top to bottom
    std::vector<int> index; // palette indices, same order
};

// "\33[48" or "\33[38", then ";2;R;G;B" or ";5;N", then "m".
bool parse_colour(Cursor &c, const char *intro, Paint *p, std::string *rgb, std::vector<int> *index)
{
    int mode, v[3];
    if (!c.eat(intro) || !c.eat(";") || !c.eat_int(&mode))
        return false;
    p->palette = mode == 5;
    int n = mode == 2 ? 3 : mode == 5 ? 1 : 0;
    for (int k = 0; k < n; k++)
        if (!c.eat(";") || !c.eat_int(&v[k]) || v[k] > 255)
            return false;
    if (!n || !c.eat("m"))
        return false;
    if (mode == 2)
        rgb->append({(char)v[0], (char)v[1], (char)v[2]});
    else
        index->push_back(v[0]);
    return true;
}

// One text row after its cursor position, up to and including "\33[0m".
bool parse_row(Cursor &c, Paint *p)
{
    std::string upper, lower;
    std::vector<int> upper_i, lower_i;
    int cells = 0;
    while (!c.eat("\33[0m")) {
        if (!parse_colour(c, "\33[48", p, &upper, &upper_i))
            return false;
        if (c.eat(" ")) {
            p->half = false;
        } else if (parse_colour(c, "\33[38", p, &lower, &lower_i) && c.eat("\xe2\x96\x84")) {
            p->half = true;
        } else {
            return false;
        }
        cells++;
    }
    if (p->cells >= 0 && p->cells != cells)
        return false;
    p->cells = cells;
    p->rgb += upper + lower;
    p->index.insert(p->index.end(), upper_i.begin(), upper_i.end());
    p->index.insert(p->index.end(), lower_i.begin(), lower_i.end());
    return true;
}

// Every synchronised update in the output; false when one is malformed.
bool parse_paints(const std::string &out, std::vector<Paint> *paints)
{
    for (size_t pos = out.find("\33[?2026h"); pos != std::string::npos; pos = out.find("\33[?2026h", pos)) {
        size_t end = out.find("\33[?2026l", pos);
        if (end == std::string::npos)
            return false;
        std::string body = out.substr(pos + 8, end - pos - 8);
        Cursor c{body};
        Paint p;
        while (!c.eat("\n")) {
            int row, col;
            if (!c.eat("\33[") || !c.eat_int(&row) || !c.eat(";") || !c.eat_int(&col) || !c.eat("f"))
                return false;
            p.row_starts.push_back({row, col});
            if (!parse_row(c, &p))
                return false;
        }
        if (!c.at_end())
            return false;
        paints->push_back(p);
        pos = end;
    }
    return true;
}

// The palette colours of a paint's indices, as 24-bit pixels.
std::string palette_rgb(const std::vector<int> &index)
{
    static const int levels[6] = {0, 95, 135, 175, 215, 255};
    std::string rgb;
    for (int i : index) {
        if (i >= 232) {
            char g = (char)(8 + 10 * (i - 232));
            rgb.append({g, g, g});
        } else {
            int c = i - 16;
            rgb.append({(char)levels[c / 36], (char)levels[c / 6 % 6], (char)levels[c % 6]});
        }
    }
    return rgb;
}

std::vector<int> to_palette(const std::string &rgb)
{
    std::vector<int> res;
    for (size_t n = 0; n + 2 < rgb.size(); n += 3)
        res.push_back(tct_rgb_to_x256(rgb[n], rgb[n + 1], rgb[n + 2]));
    return res;
}

void expect_rows_at(const Paint &p, int row0, int col0, int rows)
{
    ASSERT_EQ((int)p.row_starts.size(), rows);
    for (int y = 0; y < rows; y++)
        EXPECT_EQ(p.row_starts[y], std::make_pair(row0 + y, col0)) << "row " << y;
}

TEST(TctOutput, Color256MappingCases)
{
    struct Case {
        uint8_t r, g, b;
        int index;
    } cases[] = {
        {128, 128, 128, 244}, // grey ramp level 128 beats the cube's 135
        {255, 255, 255, 231}, // cube white beats the ramp's 238
        {0, 0, 0, 16},        {255, 0, 0, 196},   {95, 135, 175, 67},
        {240, 240, 240, 255}, // brightest grey step
        {10, 10, 10, 232},    {1, 1, 1, 16},      // average below 3 still gives grey step 0
        {47, 48, 114, 238},       {47, 115, 200, 16 + 0 * 36 + 2 * 6 + 4},   {115, 114, 200, 16 + 2 * 36 + 1 * 6 + 4},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tct_rgb_to_x256(c.r, c.g, c.b), c.index) << (int)c.r << "," << (int)c.g << "," << (int)c.b;
}

// In a 100x30 terminal a 4:3 clip fills 80x30 cells (cells are twice as high
// as wide), starting at column 10 on every row.
TEST(TctOutput, PaintsMatchSwscaleInEveryMode)
{
    TermClip clip(64, 48, 3);
    struct Case {
        const char *algo;
        bool palette;
    } cases[] = {{"half-blocks", false}, {"plain", false}, {"half-blocks", true}, {"plain", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.algo) + (c.palette ? " 256" : " 24-bit"));
        bool half = std::string(c.algo) == "half-blocks";
        TermRun run;
        std::vector<std::string> args = {std::string("opt=vo-tct-algo=") + c.algo};
        if (c.palette)
            args.push_back("opt=vo-tct-256=yes");
        qov_test::run_on_terminal(run, clip, "tct", args, 100, 30);
        ASSERT_TRUE(run.reported("reconfig 0"));
        const std::string out = run.output;
        ASSERT_EQ(out.compare(0, kStart.size(), kStart), 0);
        ASSERT_GE(out.size(), kEnd.size());
        EXPECT_EQ(out.substr(out.size() - kEnd.size()), kEnd);
        EXPECT_LT(out.find("\33[2J"), out.find("\33[?2026h"));

        std::vector<Paint> paints;
        ASSERT_TRUE(parse_paints(out, &paints));
        ASSERT_GE(paints.size(), 3u);
        std::vector<std::string> refs = clip.scaled(80, half ? 60 : 30);
        ASSERT_EQ(refs.size(), 3u);
        std::vector<std::string> mapped;
        for (const std::string &r : refs)
            mapped.push_back(palette_rgb(to_palette(r)));
        int last = -1;
        for (const Paint &p : paints) {
            EXPECT_EQ(p.half, half);
            EXPECT_EQ(p.palette, c.palette);
            EXPECT_EQ(p.cells, 80);
            expect_rows_at(p, 0, 10, 30);
            std::string rgb = c.palette ? palette_rgb(p.index) : p.rgb;
            ASSERT_EQ(rgb.size(), refs[0].size());
            int frame = -1;
            if (!c.palette) {
                frame = qov_test::closest_frame(rgb, refs, qov_test::kTermMinPsnr);
                ASSERT_GE(frame, 0);
                EXPECT_LE(qov_test::pixel_diff(rgb, refs[frame]).max, 100);
            } else {
                // Against swscale's colours mapped to the palette: small
                // differences cross the mapping's steps now and then.
                frame = qov_test::closest_frame(rgb, mapped, 20);
                ASSERT_GE(frame, 0);
            }
            EXPECT_GE(frame, last);
            last = frame;
        }
        EXPECT_EQ(last, 2);
    }
}

TEST(TctOutput, SolidGreyAndWhiteTakeTheirPaletteEntries)
{
    struct Case {
        const char *colour;
        int index;
    } cases[] = {{"0x808080", 244}, {"white", 231}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.colour);
        TermClip clip(64, 48, 1, (std::string("color=c=") + c.colour).c_str(), "");
        TermRun run;
        qov_test::run_on_terminal(run, clip, "tct", {"opt=vo-tct-256=yes"}, 100, 30);
        std::vector<Paint> paints;
        ASSERT_TRUE(parse_paints(run.output, &paints));
        ASSERT_FALSE(paints.empty());
        const Paint &p = paints.back();
        ASSERT_EQ(p.index.size(), 80u * 60);
        EXPECT_EQ(std::count(p.index.begin(), p.index.end(), c.index), (long)p.index.size());
    }
}

// The terminal's size, the size options, and the 80x25 fallback when the
// terminal reports none or there is no terminal at all.
TEST(TctOutput, SizeOptionsAndFallbacks)
{
    TermClip clip(64, 48, 1);
    struct Case {
        int cols, rows;
        std::vector<std::string> opts;
        int cells, text_rows, row0, col0;
    } cases[] = {
        {100, 30, {}, 80, 30, 0, 10},
        {100, 30, {"opt=vo-tct-width=50"}, 50, 18, 6, 0},
        {100, 30, {"opt=vo-tct-height=20"}, 53, 20, 0, 23},
        {0, 0, {}, 66, 25, 0, 7},
        {0, 0, {"opt=vo-tct-width=40", "opt=vo-tct-height=10"}, 26, 10, 0, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.cols) + "x" + std::to_string(c.rows) + " " +
                     (c.opts.empty() ? "" : c.opts.back()));
        TermRun run;
        qov_test::run_on_terminal(run, clip, "tct", c.opts, c.cols, c.rows);
        std::vector<Paint> paints;
        ASSERT_TRUE(parse_paints(run.output, &paints));
        ASSERT_FALSE(paints.empty());
        EXPECT_EQ(paints.back().cells, c.cells);
        expect_rows_at(paints.back(), c.row0, c.col0, c.text_rows);
        // Small pictures lose more at colour edges.
        std::vector<std::string> refs = clip.scaled(c.cells, c.text_rows * 2);
        EXPECT_GE(qov_test::pixel_diff(paints.back().rgb, refs[0]).psnr, 22);
    }

    // Standard output on a pipe, no controlling terminal.
    qov_test::ProcessResult r = qov_test::run_process(
        {TermRun::program(), "vo=tct", "clip=" + clip.path, "size=64x48"});
    EXPECT_EQ(r.status, 0);
    std::vector<Paint> paints;
    ASSERT_TRUE(parse_paints(r.out, &paints));
    ASSERT_FALSE(paints.empty());
    expect_rows_at(paints.back(), 0, 7, 25);
}

// A resize between frames reconfigures (clearing the screen) before the
// next paint, which has the new size and the current frame.
TEST(TctOutput, ResizeBetweenFramesReconfiguresAndClears)
{
    TermClip clip(64, 48, 3);
    TermRun run;
    qov_test::run_on_terminal(run, clip, "tct", {"resize@1=60,20,0,0"}, 100, 30);
    const std::string &out = run.output;
    std::vector<Paint> paints;
    ASSERT_TRUE(parse_paints(out, &paints));
    ASSERT_GE(paints.size(), 3u);
    EXPECT_EQ(paints.front().cells, 80);
    EXPECT_EQ(paints.back().cells, 53);
    expect_rows_at(paints.back(), 0, 3, 20);
    std::vector<std::string> refs = clip.scaled(53, 40);
    EXPECT_EQ(qov_test::closest_frame(paints.back().rgb, refs, qov_test::kTermMinPsnr), 2);

    // Exactly one clear after the first: between the last 80-cell paint and
    // the first 53-cell one.
    size_t first_clear = out.find("\33[2J");
    size_t second_clear = out.find("\33[2J", first_clear + 1);
    ASSERT_NE(second_clear, std::string::npos);
    EXPECT_EQ(out.find("\33[2J", second_clear + 1), std::string::npos);
    std::vector<Paint> before, after;
    ASSERT_TRUE(parse_paints(out.substr(0, second_clear), &before));
    ASSERT_TRUE(parse_paints(out.substr(second_clear), &after));
    ASSERT_FALSE(before.empty());
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(before.back().cells, 80);
    EXPECT_EQ(after.front().cells, 53);
}

TEST(TctOutput, BufferingModesWriteTheSameBytes)
{
    TermClip clip(64, 48, 2);
    std::map<std::string, std::string> outputs;
    for (const char *mode : {"pixel", "line", "frame"}) {
        TermRun run;
        qov_test::run_on_terminal(run, clip, "tct", {std::string("opt=vo-tct-buffering=") + mode}, 100, 30);
        outputs[mode] = run.output;
    }
    EXPECT_FALSE(outputs["line"].empty());
    EXPECT_EQ(outputs["pixel"], outputs["line"]);
    EXPECT_EQ(outputs["frame"], outputs["line"]);
}

TEST(TctOutput, BadInput)
{
    TermClip clip(64, 48, 1);
    struct Case {
        const char *arg;
        const char *message;
    } cases[] = {
        {"opt=vo-tct-algo=diagonal", "vo-tct-algo"},
        {"opt=vo-tct-buffering=none", "vo-tct-buffering"},
        {"opt=vo-tct-256=maybe", "vo-tct-256"},
        {"opt=vo-tct-width=wide", "vo-tct-width"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arg);
        TermRun run;
        ASSERT_TRUE(run.start({"vo=tct", "clip=" + clip.path, "size=64x48", c.arg}, 100, 30));
        run.finish();
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.reported(std::string("option-error ") + c.message));
        EXPECT_GE(run.logged(c.message), 1);
    }

    // Sizes of 0 or below leave the terminal's size in force.
    for (const char *size : {"opt=vo-tct-width=0", "opt=vo-tct-width=-5", "opt=vo-tct-height=0"}) {
        SCOPED_TRACE(size);
        TermRun run;
        qov_test::run_on_terminal(run, clip, "tct", {size}, 100, 30);
        std::vector<Paint> paints;
        ASSERT_TRUE(parse_paints(run.output, &paints));
        ASSERT_FALSE(paints.empty());
        EXPECT_EQ(paints.back().cells, 80);
        expect_rows_at(paints.back(), 0, 10, 30);
    }
}

} // namespace
