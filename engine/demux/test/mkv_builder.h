// Small Matroska files written byte by byte for demuxer tests: elements
// with their IDs and sizes, blocks with any lacing, and a whole file of
// one track with chosen content encodings, editions and cues.
#pragma once

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

namespace qov_test {

using Bytes = std::string;

// An element ID as written (its marker bits included).
inline Bytes ebml_id(uint32_t id)
{
    Bytes b;
    int w = id >= 0x1000000 ? 4 : id >= 0x10000 ? 3 : id >= 0x100 ? 2 : 1;
    for (int n = w - 1; n >= 0; n--)
        b += (char)((id >> (8 * n)) & 0xff);
    return b;
}

// A size in the shortest width that does not use the all-ones pattern.
inline Bytes ebml_size(uint64_t v)
{
    int w = 1;
    while (w < 8 && v >= (1ull << (7 * w)) - 1)
        w++;
    Bytes b;
    for (int n = w - 1; n >= 0; n--) {
        uint8_t c = (uint8_t)(v >> (8 * n));
        if (n == w - 1)
            c |= (uint8_t)(0x80 >> (w - 1));
        b += (char)c;
    }
    return b;
}

inline Bytes el(uint32_t id, const Bytes &body)
{
    return ebml_id(id) + ebml_size(body.size()) + body;
}

inline Bytes el_uint(uint32_t id, uint64_t v)
{
    Bytes b;
    int w = 1;
    while (w < 8 && (v >> (8 * w)))
        w++;
    for (int n = w - 1; n >= 0; n--)
        b += (char)((v >> (8 * n)) & 0xff);
    return el(id, b);
}

inline Bytes el_str(uint32_t id, const std::string &s)
{
    return el(id, s);
}

inline Bytes el_float(uint32_t id, double d)
{
    uint64_t v;
    memcpy(&v, &d, 8);
    Bytes b;
    for (int n = 7; n >= 0; n--)
        b += (char)((v >> (8 * n)) & 0xff);
    return el(id, b);
}

inline Bytes ebml_header(const char *doctype = "matroska")
{
    return el(0x1A45DFA3, el_uint(0x4286, 1) + el_uint(0x42F7, 1) + el_uint(0x42F2, 4) + el_uint(0x42F3, 8) +
                              el_str(0x4282, doctype) + el_uint(0x4287, 4) + el_uint(0x4285, 2));
}

// A block body: track 1..126, relative time, flags, laces with a lacing
// kind (0 none, 1 Xiph, 2 fixed, 3 EBML).
inline Bytes block_body(int track, int16_t time, bool key, int lacing, const std::vector<Bytes> &laces)
{
    Bytes b;
    b += (char)(0x80 | track);
    b += (char)((time >> 8) & 0xff);
    b += (char)(time & 0xff);
    b += (char)((key ? 0x80 : 0) | (lacing << 1));
    if (lacing) {
        b += (char)(laces.size() - 1);
        if (lacing == 1) {
            for (size_t n = 0; n + 1 < laces.size(); n++) {
                size_t s = laces[n].size();
                while (s >= 255) {
                    b += (char)255;
                    s -= 255;
                }
                b += (char)s;
            }
        } else if (lacing == 3) {
            b += ebml_size(laces[0].size());
            for (size_t n = 1; n + 1 < laces.size(); n++) {
                // Signed difference in one byte (range -63..63).
                int d = (int)laces[n].size() - (int)laces[n - 1].size();
                b += (char)(0x80 | (d + 63));
            }
        }
    }
    for (const Bytes &l : laces)
        b += l;
    return b;
}

struct TrackSpec {
    int number = 1;
    int type = 1; // 1 video, 2 audio, 17 subtitle
    std::string codec = "V_MPEG4/ISO/ASP";
    Bytes extra;  // further TrackEntry children (ContentEncodings, Video, Audio ...)
};

inline Bytes track_entry(const TrackSpec &t)
{
    return el(0xAE, el_uint(0xD7, t.number) + el_uint(0x73C5, 1000 + t.number) + el_uint(0x83, t.type) +
                        el_str(0x86, t.codec) + t.extra);
}

// ContentEncodings with one compression (0 zlib, 3 header stripping).
inline Bytes compression(int algo, const Bytes &settings = Bytes())
{
    Bytes comp = el_uint(0x4254, algo);
    if (!settings.empty())
        comp += el(0x4255, settings);
    return el(0x6D80, el(0x6240, el_uint(0x5031, 0) + el_uint(0x5032, 1) + el_uint(0x5033, 0) + el(0x5034, comp)));
}

inline Bytes encryption()
{
    return el(0x6D80, el(0x6240, el_uint(0x5031, 0) + el_uint(0x5032, 1) + el_uint(0x5033, 1)));
}

inline Bytes cluster(uint64_t timecode, const Bytes &blocks)
{
    return el(0x1F43B675, el_uint(0xE7, timecode) + blocks);
}

inline Bytes simple_block(int track, int16_t time, bool key, int lacing, const std::vector<Bytes> &laces)
{
    return el(0xA3, block_body(track, time, key, lacing, laces));
}

inline Bytes segment_uid_bytes(uint8_t seed)
{
    Bytes b;
    for (int n = 0; n < 16; n++)
        b += (char)(seed + n);
    return b;
}

inline Bytes info(double duration_ms, const Bytes &uid = Bytes())
{
    Bytes b = el_uint(0x2AD7B1, 1000000) + el_float(0x4489, duration_ms) + el_str(0x4D80, "test") +
              el_str(0x5741, "test");
    if (!uid.empty())
        b += el(0x73A4, uid);
    return b;
}

// A whole file: header, one Segment of the given children.
inline Bytes mkv_file(const Bytes &segment_children)
{
    return ebml_header() + el(0x18538067, segment_children);
}

} // namespace qov_test
