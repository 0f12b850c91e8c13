// The user shader file parser and the size expressions: tables of files
// and expressions with what they install or evaluate to and the messages
// they log, and oversized, truncated and binary files, each parsed from a
// buffer of exactly its length.
#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "test/support/log_capture.h"
#include "video/out/gpu/user_shaders.h"

namespace {

// The formats the parser can name, as a GPU would list them.
struct FakeGpu {
    struct ra_format rgba8 = {.name = "rgba8", .ctype = RA_CTYPE_UNORM, .ordered = true, .num_components = 4,
                              .pixel_size = 4, .linear_filter = true, .renderable = true};
    struct ra_format r32ui = {.name = "r32ui", .ctype = RA_CTYPE_UINT, .num_components = 1, .pixel_size = 4};
    struct ra_format dummy = {.name = "dummy", .dummy_format = true};
    struct ra_format *list[3] = {&rgba8, &r32ui, &dummy};
    struct ra ra = {};
    FakeGpu()
    {
        ra.formats = list;
        ra.num_formats = 3;
    }
};

struct ParsedTex {
    std::string name;
    struct ra_tex_params params;
    std::vector<uint8_t> data;
};

struct Parsed {
    std::vector<struct user_shader_pass> passes;  // byte strings point into the file
    std::vector<ParsedTex> textures;
    int stop_after = -1;  // callbacks refuse the block after this many
};

bool take_pass(void *priv, const struct user_shader_pass *pass)
{
    auto *p = static_cast<Parsed *>(priv);
    if (p->stop_after >= 0 && (int)(p->passes.size() + p->textures.size()) >= p->stop_after)
        return false;
    p->passes.push_back(*pass);
    return true;
}

bool take_tex(void *priv, struct user_shader_tex tex)
{
    auto *p = static_cast<Parsed *>(priv);
    auto *bytes = static_cast<uint8_t *>(tex.params.initial_data);
    bool take = p->stop_after < 0 || (int)(p->passes.size() + p->textures.size()) < p->stop_after;
    size_t len = (size_t)tex.params.w * tex.params.h * tex.params.d * tex.params.format->pixel_size;
    if (take) {
        p->textures.push_back({std::string((char *)tex.name.start, tex.name.len), tex.params,
                               std::vector<uint8_t>(bytes, bytes + len)});
    }
    ta_free(bytes);
    return take;
}

std::string str(struct bstr s)
{
    return std::string(s.start ? (const char *)s.start : "", s.len);
}

class UserShaderParser : public ::testing::Test {
protected:
    // Parses `text` from a heap buffer of exactly its size, so that reading
    // past it is caught by the address sanitizer.
    Parsed parse(const std::string &text, int stop_after = -1)
    {
        Parsed out;
        out.stop_after = stop_after;
        std::vector<uint8_t> buf(text.begin(), text.end());
        struct bstr body = bstr_from(buf.empty() ? nullptr : buf.data(), buf.size());
        parse_user_shader(capture_.log, &gpu_.ra, body, &out, take_pass, take_tex);
        // The passes' byte strings point into buf: keep it for the test.
        kept_.push_back(std::move(buf));
        return out;
    }

    qov_test::LogCapture capture_{QV_MSGL_DEBUG};
    FakeGpu gpu_;
    std::vector<std::vector<uint8_t>> kept_;
};

struct FileCase {
    const char *name;
    const char *text;
    int passes, textures;
    const char *message;  // expected in the log, or "" for none at warning level or above
};

const FileCase file_cases[] = {
    {"no headers", "vec4 hook() { return vec4(1.0); }\n", 0, 0, "warn: Shader appears to contain no headers!\n"},
    {"empty", "", 0, 0, ""},
    {"a texture block alone", "//!TEXTURE LUT\n//!SIZE 2 1\n//!FORMAT rgba8\n00112233aabbccdd\n", 0, 1, ""},
    {"two blocks", "junk before\n//!HOOK MAIN\n//!BIND HOOKED\nbody one\n//!HOOK LUMA\nbody two\n", 2, 0, ""},
    {"one-dimensional size", "//!TEXTURE T\n//!SIZE 4\n//!FORMAT rgba8\n00000000000000000000000000000000\n", 0, 1,
     ""},
    {"size with a zero", "//!TEXTURE T\n//!SIZE 4 0\n//!FORMAT rgba8\n00\n", 0, 0,
     "error: Error while parsing SIZE!\n"},
    {"texture body on two lines", "//!TEXTURE T\n//!SIZE 2\n//!FORMAT rgba8\n00112233\naabbccdd\n", 0, 0,
     "error: Error while parsing TEXTURE body: must be a valid hexadecimal sequence, on a single line!\n"},
    {"texture size mismatch", "//!TEXTURE T\n//!SIZE 2\n//!FORMAT rgba8\n00112233\n", 0, 0,
     "error: Shader TEXTURE size mismatch: got 4 bytes, expected 8!\n"},
    {"texture without format", "//!TEXTURE T\n00112233\n", 0, 0, "error: No FORMAT specified.\n"},
    {"unfilterable format", "//!TEXTURE T\n//!FORMAT r32ui\n00112233\n", 0, 0,
     "error: The specified texture format cannot be filtered!\n"},
    {"unknown format", "//!TEXTURE T\n//!FORMAT rgba77\n00\n", 0, 0,
     "error: Unrecognized/unavailable FORMAT name: 'rgba77'!\n"},
    {"dummy format", "//!TEXTURE T\n//!FORMAT dummy\n00\n", 0, 0,
     "error: Unrecognized/unavailable FORMAT name: 'dummy'!\n"},
    {"bad filter", "//!TEXTURE T\n//!FILTER CUBIC\n", 0, 0, "error: Unrecognized FILTER: 'CUBIC'!\n"},
    {"bad border", "//!TEXTURE T\n//!BORDER MIRROR\n", 0, 0, "error: Unrecognized BORDER: 'MIRROR'!\n"},
    {"offset with one number", "//!HOOK MAIN\n//!OFFSET 1.5\nbody\n", 0, 0, "error: Error while parsing OFFSET!\n"},
    {"bad width", "//!HOOK MAIN\n//!WIDTH HOOKED.w ?\nbody\n", 0, 0, "error: Error while parsing WIDTH!\n"},
    {"bad height", "//!HOOK MAIN\n//!HEIGHT x\nbody\n", 0, 0, "error: Error while parsing HEIGHT!\n"},
    {"bad condition", "//!HOOK MAIN\n//!WHEN #\nbody\n", 0, 0, "error: Error while parsing WHEN!\n"},
    {"components beyond a texel", "//!HOOK MAIN\n//!COMPONENTS 5\nbody\n", 0, 0,
     "error: Error while parsing COMPONENTS!\n"},
    {"compute with three values", "//!HOOK MAIN\n//!COMPUTE 8 8 8\nbody\n", 0, 0,
     "error: Error while parsing COMPUTE!\n"},
    {"unknown directive", "//!HOOK MAIN\n//!FROB it\nbody\n", 0, 0, "error: Unrecognized command 'FROB it'!\n"},
    {"pass without hooks", "//!DESC lonely\nbody\n", 1, 0, "warn: Pass has no hooked textures (will be ignored)!\n"},
    {"an error ends the file, earlier blocks stay", "//!HOOK MAIN\nok\n//!TEXTURE T\n//!FORMAT rgba8\n00112233\n"
                                                    "//!HOOK MAIN\n//!BIND\n//!OOPS\nx\n//!HOOK SCALED\nlater\n",
     1, 1, "error: Unrecognized command 'OOPS'!\n"},
    {"truncated directive", "//!HOOK MAIN\n//!WIDTH HOOKED.w 2", 1, 0, ""},
    {"truncated marker", "//!HOOK MAIN\nbody\n//!", 1, 0, "error: Unrecognized command ''!\n"},
    {"truncated texture hex", "//!TEXTURE T\n//!FORMAT rgba8\n0011223", 0, 0,
     "error: Shader TEXTURE size mismatch: got 3 bytes, expected 4!\n"},
};

TEST_F(UserShaderParser, FilesInstallTheirBlocksOrStopAtTheFirstError)
{
    for (const FileCase &c : file_cases) {
        SCOPED_TRACE(c.name);
        Parsed p = parse(c.text);
        EXPECT_EQ((int)p.passes.size(), c.passes);
        EXPECT_EQ((int)p.textures.size(), c.textures);
        std::string log;
        for (const qov_test::LogEntry &e : capture_.entries()) {
            if (e.level <= QV_MSGL_WARN)
                log += std::string(qv_log_levels[e.level]) + ": " + e.text;
        }
        EXPECT_EQ(log, c.message);
    }
}

TEST_F(UserShaderParser, DirectivesFillThePass)
{
    Parsed p = parse("//!HOOK MAIN\n//!HOOK  LUMA \n//!BIND HOOKED\n//!BIND LUT\n//!SAVE OUT\n//!DESC  my pass \n"
                     "//!OFFSET 0.5 -2\n//!WIDTH HOOKED.w 2 *\n//!HEIGHT HOOKED.height 3 /\n//!WHEN HOOKED.w 1920 >\n"
                     "//!COMPONENTS 3\n//!COMPUTE 16 8 4 2\nvec4 hook() { return HOOKED_tex(HOOKED_pos); }\n"
                     "//!HOOK SCALED\n//!OFFSET ALIGN\n//!COMPUTE 32 16\n");
    ASSERT_EQ(p.passes.size(), 2u);
    const struct user_shader_pass &a = p.passes[0];
    EXPECT_EQ(str(a.hook_tex[0]), "MAIN");
    EXPECT_EQ(str(a.hook_tex[1]), "LUMA");
    EXPECT_EQ(a.hook_tex[2].start, nullptr);
    EXPECT_EQ(str(a.bind_tex[0]), "HOOKED");
    EXPECT_EQ(str(a.bind_tex[1]), "LUT");
    EXPECT_EQ(str(a.save_tex), "OUT");
    EXPECT_EQ(str(a.desc), "my pass");
    EXPECT_EQ(str(a.pass_body), "vec4 hook() { return HOOKED_tex(HOOKED_pos); }\n");
    EXPECT_FLOAT_EQ(a.offset.t[0], 0.5f);
    EXPECT_FLOAT_EQ(a.offset.t[1], -2.0f);
    EXPECT_FLOAT_EQ(a.offset.m[0][0], 1.0f);
    EXPECT_FALSE(a.align_offset);
    EXPECT_EQ(a.width[0].tag, SZEXP_VAR_W);
    EXPECT_EQ(str(a.width[0].val.varname), "HOOKED");
    EXPECT_EQ(a.width[1].tag, SZEXP_CONST);
    EXPECT_EQ(a.width[2].tag, SZEXP_OP2);
    EXPECT_EQ(a.width[2].val.op, SZEXP_OP_MUL);
    EXPECT_EQ(a.width[3].tag, SZEXP_END);
    EXPECT_EQ(a.height[0].tag, SZEXP_VAR_H);
    EXPECT_EQ(a.cond[2].val.op, SZEXP_OP_GT);
    EXPECT_EQ(a.components, 3);
    EXPECT_TRUE(a.compute.active && a.compute.directly_writes);
    EXPECT_EQ(a.compute.block_w, 16);
    EXPECT_EQ(a.compute.block_h, 8);
    EXPECT_EQ(a.compute.threads_w, 4);
    EXPECT_EQ(a.compute.threads_h, 2);
    const struct user_shader_pass &b = p.passes[1];
    EXPECT_EQ(str(b.desc), "(unknown)");
    EXPECT_TRUE(b.align_offset);
    EXPECT_EQ(b.compute.block_w, 32);
    EXPECT_EQ(b.compute.threads_w, 0);
    EXPECT_EQ(b.pass_body.len, 0u);
    // Defaults: the hooked size and a true condition.
    EXPECT_EQ(b.width[0].tag, SZEXP_VAR_W);
    EXPECT_EQ(str(b.width[0].val.varname), "HOOKED");
    EXPECT_EQ(b.width[1].tag, SZEXP_END);
    EXPECT_EQ(b.cond[0].tag, SZEXP_CONST);
    EXPECT_FLOAT_EQ(b.cond[0].val.cval, 1.0f);
}

TEST_F(UserShaderParser, TextureDirectivesAndData)
{
    Parsed p = parse("//!TEXTURE  LUT \n//!SIZE 2 1 2\n//!FORMAT rgba8\n//!FILTER NEAREST\n//!BORDER REPEAT\n"
                     "  00112233aabbccdd0102030405060708  \n//!TEXTURE\n//!SIZE 1\n//!FORMAT rgba8\nFFfe0001\n");
    ASSERT_EQ(p.textures.size(), 2u);
    const ParsedTex &t = p.textures[0];
    EXPECT_EQ(t.name, "LUT");
    EXPECT_EQ(t.params.dimensions, 3);
    EXPECT_EQ(t.params.w, 2);
    EXPECT_EQ(t.params.h, 1);
    EXPECT_EQ(t.params.d, 2);
    EXPECT_EQ(t.params.format, &gpu_.rgba8);
    EXPECT_FALSE(t.params.src_linear);
    EXPECT_TRUE(t.params.src_repeat);
    EXPECT_TRUE(t.params.render_src);
    EXPECT_EQ(t.data, (std::vector<uint8_t>{0x00, 0x11, 0x22, 0x33, 0xaa, 0xbb, 0xcc, 0xdd, 1, 2, 3, 4, 5, 6, 7, 8}));
    const ParsedTex &u = p.textures[1];
    EXPECT_EQ(u.name, "");
    EXPECT_EQ(u.params.dimensions, 1);
    EXPECT_EQ(u.params.w, 1);
    EXPECT_TRUE(u.params.src_linear);
    EXPECT_FALSE(u.params.src_repeat);
    EXPECT_EQ(u.data, (std::vector<uint8_t>{0xff, 0xfe, 0x00, 0x01}));
    Parsed def = parse("//!TEXTURE\n//!FORMAT rgba8\n01020304\n");
    ASSERT_EQ(def.textures.size(), 1u);
    EXPECT_EQ(def.textures[0].params.dimensions, 2);
    EXPECT_EQ(def.textures[0].params.w, 1);
    EXPECT_EQ(def.textures[0].params.h, 1);
    Parsed named = parse("//!FORMAT rgba8\n");
    EXPECT_EQ(named.passes.size(), 0u);  // FORMAT is no pass directive
}

TEST_F(UserShaderParser, RefusingCallbackEndsParsing)
{
    const char *text = "//!HOOK A\na\n//!HOOK B\nb\n//!HOOK C\nc\n";
    EXPECT_EQ(parse(text, 1).passes.size(), 1u);
    EXPECT_EQ(parse(text).passes.size(), 3u);
    Parsed none = parse(text, 0);
    EXPECT_EQ(none.passes.size(), 0u);
    // Missing callbacks: nothing at all happens.
    std::string body = text;
    parse_user_shader(capture_.log, &gpu_.ra, bstr0(body.c_str()), nullptr, nullptr, take_tex);
    EXPECT_EQ(capture_.text(), "");
}

TEST_F(UserShaderParser, HookAndBindListsHoldSixteen)
{
    for (const char *what : {"HOOK", "BIND"}) {
        std::string text;
        for (int n = 0; n < 16; n++)
            text += std::string("//!") + what + " T" + std::to_string(n) + "\n";
        EXPECT_EQ(parse(text + "x\n").passes.size(), 1u);
        capture_.entries();
        EXPECT_EQ(parse(text + "//!" + what + " T16\nx\n").passes.size(), 0u);
        std::string log = capture_.text();
        EXPECT_NE(log.find(std::string("Passes may only ") + (what[0] == 'H' ? "hook" : "bind") +
                           " up to 16 textures!"),
                  std::string::npos)
            << log;
    }
}

TEST_F(UserShaderParser, OversizedAndBinaryFilesEndWithoutOverreads)
{
    // 20000 blocks with long bodies: all installed, one pass over the text.
    std::string big;
    for (int n = 0; n < 20000; n++)
        big += "//!HOOK MAIN\n//!DESC pass " + std::to_string(n) + "\n" + std::string(40, 'x') + "\n";
    ASSERT_GT(big.size(), 1000000u);
    EXPECT_EQ(parse(big).passes.size(), 20000u);
    // One huge directive line and one huge hex body.
    EXPECT_EQ(parse("//!HOOK MAIN\n//!DESC " + std::string(2000000, 'd')).passes.size(), 1u);
    std::string hex(2000000, 'a');
    Parsed t = parse("//!TEXTURE T\n//!SIZE 250000\n//!FORMAT rgba8\n" + hex);
    ASSERT_EQ(t.textures.size(), 1u);
    EXPECT_EQ(t.textures[0].data.size(), 1000000u);
    // A size whose byte count does not fit an int is a mismatch, not a wrap.
    capture_.entries();
    EXPECT_EQ(parse("//!TEXTURE T\n//!SIZE 65536 65536 2\n//!FORMAT rgba8\n00\n").textures.size(), 0u);
    EXPECT_NE(capture_.text().find("expected 34359738368!"), std::string::npos);
    EXPECT_EQ(parse("//!TEXTURE T\n//!SIZE 99999999999\n//!FORMAT rgba8\n00\n").textures.size(), 0u);
    // Pseudo-random bytes sprinkled with markers and directive names.
    const char *words[] = {"//!", "//!HOOK ", "//!TEXTURE", "\n", "//!SIZE ", " 9", "//!WIDTH ", ".w", " *"};
    uint32_t seed = 12345;
    for (int round = 0; round < 200; round++) {
        std::string bin;
        int len = 1 + (int)(seed % 4000);
        while ((int)bin.size() < len) {
            seed = seed * 1103515245u + 12345u;
            if ((seed >> 24) < 40)
                bin += words[(seed >> 8) % 9];
            else
                bin += (char)(seed >> 16);
        }
        parse(bin);
    }
    capture_.entries();
}

struct ExprCase {
    const char *text;
    bool parses;
    bool evaluates;
    float value;
    const char *warning;
};

const ExprCase expr_cases[] = {
    {"HOOKED.w 2 *", true, true, 1280, ""},
    {"HOOKED.width HOOKED.h +", true, true, 1000, ""},
    {"HOOKED.w 1920 >", true, true, 0, ""},
    {"OUTPUT.w 1920 >", true, true, 1, ""},
    {"HOOKED.h 360 =", true, true, 1, ""},
    {"1 2 <", true, true, 1, ""},
    {"7 3 %", true, true, 1, ""},
    {"5 3 -", true, true, 2, ""},
    {"6 3 /", true, true, 2, ""},
    {"0 !", true, true, 1, ""},
    {"3 !", true, true, 0, ""},
    {"  2   3   + ", true, true, 5, ""},
    {"1.5", true, true, 1.5, ""},
    {"1 0 /", true, false, 0, "Illegal operation in RPN expression!\n"},
    {"0 0 %", true, false, 0, "Illegal operation in RPN expression!\n"},
    {"1 2", true, false, 0, "Malformed stack after RPN expression!\n"},
    {"+", true, false, 0, "Stack underflow in RPN expression!\n"},
    {"!", true, false, 0, "Stack underflow in RPN expression!\n"},
    {"NOPE.w", true, false, 0, "Variable NOPE not found in RPN expression!\n"},
    {"", true, false, 0, "Malformed stack after RPN expression!\n"},
    {"HOOKED", false, false, 0, ""},
    {"a", false, false, 0, ""},
    {"1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1", true, false, 0,
     "Malformed stack after RPN expression!\n"},
    {"1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1", false, false, 0, ""},
};

bool lookup_sizes(void *, struct bstr var, float size[2])
{
    if (bstr_equals0(var, "HOOKED")) {
        size[0] = 640;
        size[1] = 360;
        return true;
    }
    if (bstr_equals0(var, "OUTPUT")) {
        size[0] = 1921;
        size[1] = 1080;
        return true;
    }
    return false;
}

TEST_F(UserShaderParser, ExpressionsParseAndEvaluate)
{
    for (const ExprCase &c : expr_cases) {
        SCOPED_TRACE(c.text);
        struct szexp expr[MAX_SZEXP_SIZE] = {};
        ASSERT_EQ(parse_rpn_szexpr(bstr0(c.text), expr), c.parses);
        if (!c.parses)
            continue;
        float res = -7;
        capture_.entries();
        EXPECT_EQ(eval_szexpr(capture_.log, nullptr, lookup_sizes, expr, &res), c.evaluates);
        EXPECT_FLOAT_EQ(res, c.evaluates ? c.value : -7.0f);
        std::string warnings;
        for (const qov_test::LogEntry &e : capture_.entries())
            warnings += e.level == QV_MSGL_WARN ? e.text : "";
        EXPECT_EQ(warnings, c.warning);
    }
}

TEST_F(UserShaderParser, ShorterExpressionKeepsTheTailOfALongerOne)
{
    struct szexp expr[MAX_SZEXP_SIZE] = {};
    ASSERT_TRUE(parse_rpn_szexpr(bstr0("1 2 3 + +"), expr));
    ASSERT_TRUE(parse_rpn_szexpr(bstr0("4 5"), expr));
    float res = 0;
    EXPECT_TRUE(eval_szexpr(capture_.log, nullptr, lookup_sizes, expr, &res));
    EXPECT_FLOAT_EQ(res, 4 + 5 + 3);
}

}  // namespace
