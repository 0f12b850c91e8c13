// The EBML reader: stream primitives and the record parser over byte
// strings, as tables of cases, with the messages damaged data gives.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "demux/ebml.h"
#include "demux/test/demux_env.h"
#include "demux/test/mkv_builder.h"
#include "stream/stream.h"
#include "ta/ta.h"

using namespace qov_test;

namespace {

struct Reader {
    DemuxEnv env;
    std::string data;
    stream *s = nullptr;
    explicit Reader(const std::string &bytes) : data(bytes)
    {
        s = stream_memory_open(env.global, data.data(), (int)data.size());
    }
    ~Reader() { free_stream(s); }
    std::string log()
    {
        std::string all;
        for (const LogEntry &e : env.cap.entries())
            all += e.text;
        return all;
    }
};

Bytes raw(std::initializer_list<int> b)
{
    Bytes r;
    for (int c : b)
        r += (char)c;
    return r;
}

} // namespace

TEST(Ebml, StreamPrimitives)
{
    enum Op { ID, LEN, SLEN, UINT, INT };
    struct Case {
        const char *what;
        Bytes bytes;
        Op op;
        uint64_t want;
        int64_t pos_after;
    } cases[] = {
        {"one-byte id", raw({0xA3}), ID, 0xA3, 1},
        {"four-byte id", raw({0x1F, 0x43, 0xB6, 0x75}), ID, 0x1F43B675, 4},
        {"two-byte id", raw({0x42, 0x86}), ID, 0x4286, 2},
        {"id below 0x10", raw({0x0F, 0x11}), ID, EBML_ID_INVALID, 1},
        {"id at end", Bytes(), ID, EBML_ID_INVALID, 0},
        {"unknown-size byte is a number", raw({0xFF}), LEN, 127, 1},
        {"two-byte length", raw({0x40, 0x02}), LEN, 2, 2},
        {"eight-byte all ones", raw({0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), LEN, (1ull << 56) - 1, 8},
        {"zero first byte", raw({0x00, 0x81}), LEN, EBML_UINT_INVALID, 1},
        {"length cut by the end", raw({0x20, 0x01}), LEN, EBML_UINT_INVALID, 2},
        {"signed -2 in one byte", raw({0x80 | 61}), SLEN, (uint64_t)(int64_t)-2, 1},
        {"signed +1 in two bytes", raw({0x60, 0x00}), SLEN, 1, 2},
        {"signed invalid", raw({0x00}), SLEN, (uint64_t)EBML_INT_INVALID, 1},
        {"uint of two bytes", raw({0x82, 0x01, 0x02}), UINT, 0x0102, 3},
        {"uint of zero bytes", raw({0x80}), UINT, 0, 1},
        {"uint longer than 8", raw({0x89}), UINT, EBML_UINT_INVALID, 1},
        {"int sign-extended", raw({0x82, 0xFF, 0xFE}), INT, (uint64_t)(int64_t)-2, 3},
        {"int longer than 8", raw({0x89}), INT, (uint64_t)EBML_INT_INVALID, 1},
    };
    for (const Case &c : cases) {
        Reader r(c.bytes);
        uint64_t got = 0;
        switch (c.op) {
        case ID: got = ebml_read_id(r.s); break;
        case LEN: got = ebml_read_length(r.s); break;
        case SLEN: got = (uint64_t)ebml_read_signed_length(r.s); break;
        case UINT: got = ebml_read_uint(r.s); break;
        case INT: got = (uint64_t)ebml_read_int(r.s); break;
        }
        EXPECT_EQ(got, c.want) << c.what;
        EXPECT_EQ(stream_tell(r.s), c.pos_after) << c.what;
    }
}

TEST(Ebml, SkipHonoursItsBound)
{
    struct Case {
        const char *what;
        Bytes bytes;
        int64_t end;
        bool failed;
        int64_t pos_after;
    } cases[] = {
        {"unbounded", raw({0x83, 1, 2, 3, 9}), 0, false, 4},
        {"within bound", raw({0x83, 1, 2, 3, 9}), 4, false, 4},
        {"past bound", raw({0x83, 1, 2, 3, 9}), 3, true, 0},
        {"invalid length", raw({0x00, 1}), 0, true, 0},
    };
    for (const Case &c : cases) {
        Reader r(c.bytes);
        EXPECT_EQ(ebml_read_skip(r.env.cap.log, c.end, r.s), c.failed) << c.what;
        EXPECT_EQ(stream_tell(r.s), c.pos_after) << c.what;
        EXPECT_EQ(r.log().find("Invalid EBML length at position 0\n") != std::string::npos, c.failed) << c.what;
    }
}

TEST(Ebml, ResyncFindsAClusterAcrossTheBufferEdge)
{
    // The ID straddles the first ring-buffer fill of the memory stream.
    for (size_t at : {(size_t)1000, (size_t)65534, (size_t)65535, (size_t)200001}) {
        Bytes data(at, '\x55');
        data += ebml_id(MATROSKA_ID_CLUSTER) + raw({0x80});
        Reader r(data);
        ASSERT_EQ(ebml_resync_cluster(r.env.cap.log, r.s), 0) << at;
        EXPECT_EQ(stream_tell(r.s), (int64_t)at);
        EXPECT_EQ(ebml_read_id(r.s), MATROSKA_ID_CLUSTER);
        std::string log = r.log();
        EXPECT_NE(log.find("Corrupt file detected. Trying to resync starting from position 0...\n"),
                  std::string::npos);
        EXPECT_NE(log.find("Cluster found at " + std::to_string(at) + ".\n"), std::string::npos) << log;
    }
    Reader none(Bytes(5000, '\x01'));
    EXPECT_EQ(ebml_resync_cluster(none.env.cap.log, none.s), -1);
}

namespace {

// A TrackEntry body parsed through ebml_read_element.
struct Parsed {
    Reader r;
    ebml_track_entry entry = {};
    ebml_parse_ctx ctx;
    int res;
    explicit Parsed(const Bytes &body) : r(ebml_size(body.size()) + body)
    {
        ctx.log = r.env.cap.log;
        res = ebml_read_element(r.s, &ctx, &entry, &ebml_track_entry_desc);
    }
    ~Parsed() { ta_free(ctx.talloc_ctx); }
};

} // namespace

TEST(Ebml, RecordParserCases)
{
    struct Case {
        const char *what;
        Bytes body;
        std::function<void(const ebml_track_entry &)> check;
        bool has_errors;
        const char *message; // expected in the log, or null
    } cases[] = {
        {"plain leaves", el_uint(0xD7, 3) + el_str(0x86, "A_FLAC") + el_float(0x23314F, 1.0),
         [](const ebml_track_entry &e) {
             EXPECT_EQ(e.n_track_number, 1);
             EXPECT_EQ(e.track_number, 3u);
             EXPECT_STREQ(e.codec_id, "A_FLAC");
             EXPECT_EQ(e.track_timecode_scale, 1.0);
         },
         false, nullptr},
        {"zero-length uint stays absent", el(0xD7, Bytes()),
         [](const ebml_track_entry &e) { EXPECT_EQ(e.n_track_number, 0); }, false, "uint invalid length 0\n"},
        {"second single child ignored", el_uint(0xD7, 1) + el_uint(0xD7, 2),
         [](const ebml_track_entry &e) {
             EXPECT_EQ(e.n_track_number, 1);
             EXPECT_EQ(e.track_number, 1u);
         },
         true, "Another subelement of type d7 TrackNumber (size: 1). Only one allowed. Ignoring.\n"},
        {"string cut at NUL", el(0x86, Bytes("V_VP9\0junk", 10)),
         [](const ebml_track_entry &e) { EXPECT_STREQ(e.codec_id, "V_VP9"); }, false, nullptr},
        {"master child past its parent is parsed as far as it goes",
         el_uint(0xD7, 5) + ebml_id(0xE0) + ebml_size(100) + el_uint(0xB0, 640),
         [](const ebml_track_entry &e) {
             EXPECT_EQ(e.n_video, 1);
             EXPECT_EQ(e.video.pixel_width, 640u);
             EXPECT_EQ(e.track_number, 5u);
         },
         true, "Error parsing element TrackEntry\n"},
        {"string child past its parent stops the parse",
         el_uint(0xD7, 5) + ebml_id(0x86) + ebml_size(100) + "V_", [](const ebml_track_entry &e) {
             EXPECT_EQ(e.n_codec_id, 0);
             EXPECT_EQ(e.track_number, 5u);
         },
         true, "Subelement content goes past end of containing element\n"},
        {"unknown size inside an element is invalid", el_uint(0xD7, 5) + raw({0x86, 0xFF}),
         [](const ebml_track_entry &e) { EXPECT_EQ(e.n_codec_id, 0); }, true, "Error parsing subelement length\n"},
        {"bad float length", el(0x23314F, raw({1, 2, 3})),
         [](const ebml_track_entry &e) { EXPECT_EQ(e.n_track_timecode_scale, 0); }, false,
         "float invalid length 3\n"},
        {"multiple children become an array",
         el(0x41E4, el_uint(0x41F0, 1)) + el(0x41E4, el_uint(0x41F0, 2)) + el(0x41E4, el_uint(0x41F0, 3)),
         [](const ebml_track_entry &e) {
             ASSERT_EQ(e.n_block_addition_mapping, 3);
             EXPECT_EQ(e.block_addition_mapping[2].block_add_id_value, 3u);
         },
         false, nullptr},
        {"id below 0x10", el_uint(0xD7, 7) + raw({0x05, 0x81, 0x00}),
         [](const ebml_track_entry &e) { EXPECT_EQ(e.track_number, 7u); }, true, "Error parsing subelement id\n"},
        {"void and crc are skipped", el(0xEC, "pad") + el(0xBF, "crc!") + el_uint(0xD7, 9),
         [](const ebml_track_entry &e) { EXPECT_EQ(e.track_number, 9u); }, false, nullptr},
    };
    for (const Case &c : cases) {
        Parsed p(c.body);
        ASSERT_EQ(p.res, 0) << c.what;
        c.check(p.entry);
        EXPECT_EQ(p.ctx.has_errors, c.has_errors) << c.what;
        if (c.message) {
            EXPECT_NE(p.r.log().find(c.message), std::string::npos) << c.what << "\n" << p.r.log();
        }
    }
}

TEST(Ebml, ElementSizeLimitAndShortData)
{
    // Claimed sizes far beyond the data: never allocated, the bytes present parsed.
    struct Case {
        uint64_t claimed;
        int res;
        const char *message;
    } cases[] = {
        {0x20000000, 0, "Unexpected end of file - partial or corrupt file?\n"},
        {0x20000001, -1, "Element too big (512 MiB) - skipping\n"},
        {500ull * 1000 * 1000, 0, "Unexpected end of file - partial or corrupt file?\n"},
    };
    for (const Case &c : cases) {
        Bytes body = el_uint(0xD7, 4);
        Reader r(ebml_size(c.claimed) + body);
        ebml_track_entry entry = {};
        ebml_parse_ctx ctx;
        ctx.log = r.env.cap.log;
        EXPECT_EQ(ebml_read_element(r.s, &ctx, &entry, &ebml_track_entry_desc), c.res) << c.claimed;
        EXPECT_NE(r.log().find(c.message), std::string::npos) << c.claimed << r.log();
        if (c.res == 0) {
            EXPECT_EQ(entry.track_number, 4u);
        }
        ta_free(ctx.talloc_ctx);
    }
}
