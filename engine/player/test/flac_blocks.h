// A FLAC file written the way an old encoder wrote variable block sizes:
// frames of 4608 and 2304 samples whose headers claim a fixed block size
// but carry the frame's first sample number where a frame number belongs.
// Made from two encodings of the same sound by the ffmpeg tool, one per
// block size, whose frames are interleaved and renumbered.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "qrb_test/ffmpeg.h"

namespace qov_play_test {

struct FlacFrame {
    size_t start, size;
    int blocksize;
};

inline uint8_t flac_crc8(const uint8_t *p, size_t n)
{
    uint8_t crc = 0;
    for (size_t i = 0; i < n; i++) {
        crc ^= p[i];
        for (int b = 0; b < 8; b++)
            crc = (uint8_t)(crc & 0x80 ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

inline uint16_t flac_crc16(const uint8_t *p, size_t n)
{
    uint16_t crc = 0;
    for (size_t i = 0; i < n; i++) {
        crc ^= (uint16_t)(p[i] << 8);
        for (int b = 0; b < 8; b++)
            crc = (uint16_t)(crc & 0x8000 ? (crc << 1) ^ 0x8005 : crc << 1);
    }
    return crc;
}

// The length of the UTF-8 coded number that starts with the byte lead.
inline int flac_number_length(uint8_t lead)
{
    int ones = 0;
    while (ones < 8 && (lead & (0x80 >> ones)))
        ones++;
    return ones == 0 ? 1 : ones;
}

// The length of a frame header at p (with its CRC-8) and its block size; 0
// when p holds no valid header.
inline size_t flac_header(const uint8_t *p, size_t avail, int *blocksize)
{
    if (avail < 6 || p[0] != 0xFF || (p[1] & 0xFE) != 0xF8)
        return 0;
    int bs_code = p[2] >> 4, sr_code = p[2] & 15;
    size_t n = 4 + (size_t)flac_number_length(p[4]);
    if (bs_code == 6 || bs_code == 7) {
        int extra = bs_code == 6 ? 1 : 2;
        if (n + extra > avail)
            return 0;
        *blocksize = 1 + (extra == 1 ? p[n] : (p[n] << 8 | p[n + 1]));
        n += extra;
    } else if (bs_code >= 2 && bs_code <= 5) {
        *blocksize = 576 << (bs_code - 2);
    } else if (bs_code >= 8) {
        *blocksize = 256 << (bs_code - 8);
    } else {
        *blocksize = bs_code == 1 ? 192 : 0;
    }
    n += sr_code == 12 ? 1 : sr_code == 13 || sr_code == 14 ? 2 : 0;
    if (n + 1 > avail || !*blocksize || flac_crc8(p, n) != p[n])
        return 0;
    return n + 1;
}

// The frames of a FLAC file (after its metadata blocks), each checked by its
// CRC-16; *audio_start receives where they begin.
inline std::vector<FlacFrame> flac_frames(const std::string &data, size_t *audio_start)
{
    const uint8_t *d = (const uint8_t *)data.data();
    size_t pos = 4;
    bool last = data.size() < 4;
    while (!last && pos + 4 <= data.size()) {
        last = d[pos] & 0x80;
        pos += 4 + (size_t)(d[pos + 1] << 16 | d[pos + 2] << 8 | d[pos + 3]);
    }
    *audio_start = pos;
    std::vector<size_t> starts;
    std::vector<int> sizes;
    for (size_t i = pos; i < data.size(); i++) {
        int bs = 0;
        if (flac_header(d + i, data.size() - i, &bs)) {
            starts.push_back(i);
            sizes.push_back(bs);
        }
    }
    // A candidate is a frame when the bytes up to a later candidate (or the
    // end) carry a matching CRC-16; the ones in between were sync lookalikes.
    std::vector<FlacFrame> frames;
    for (size_t k = 0; k < starts.size();) {
        size_t next = k + 1;
        for (; next <= starts.size(); next++) {
            size_t end = next < starts.size() ? starts[next] : data.size();
            size_t len = end - starts[k];
            if (len > 2 && flac_crc16(d + starts[k], len - 2) == (d[end - 2] << 8 | d[end - 1]))
                break;
        }
        if (next > starts.size())
            break;
        size_t end = next < starts.size() ? starts[next] : data.size();
        frames.push_back({starts[k], end - starts[k], sizes[k]});
        k = next;
    }
    return frames;
}

inline void append_utf8_number(std::string *out, uint64_t v)
{
    if (v < 0x80) {
        out->push_back((char)v);
        return;
    }
    int len = v < 0x800 ? 2 : v < 0x10000 ? 3 : v < 0x200000 ? 4 : v < 0x4000000 ? 5 : v < 0x80000000 ? 6 : 7;
    uint8_t lead = (uint8_t)(0xFF00 >> len);
    out->push_back((char)(lead | (len < 7 ? (v >> (6 * (len - 1))) : 0)));
    for (int i = len - 2; i >= 0; i--)
        out->push_back((char)(0x80 | ((v >> (6 * i)) & 0x3F)));
}

// The frame with its header saying "fixed block size" and number.
inline std::string renumbered_frame(const std::string &data, const FlacFrame &f, uint64_t number)
{
    const uint8_t *p = (const uint8_t *)data.data() + f.start;
    int bs = 0;
    size_t header = flac_header(p, f.size, &bs);
    int num_len = flac_number_length(p[4]);
    std::string out = {(char)0xFF, (char)0xF8, (char)p[2], (char)p[3]};
    append_utf8_number(&out, number);
    out.append((const char *)p + 4 + num_len, header - 1 - 4 - num_len);  // block size and rate bytes
    out.push_back((char)flac_crc8((const uint8_t *)out.data(), out.size()));
    out.append((const char *)p + header, f.size - header - 2);
    uint16_t crc = flac_crc16((const uint8_t *)out.data(), out.size());
    out.push_back((char)(crc >> 8));
    out.push_back((char)crc);
    return out;
}

// Writes the file to path; its length in samples (0 on failure).
inline uint64_t write_old_variable_blocksize_flac(const std::string &path, double seconds)
{
    std::string sound = "-f lavfi -i sine=f=440:sample_rate=44100:duration=" + std::to_string(seconds) +
                        " -c:a flac -frame_size ";
    std::string big = qrb_test::read_file(qrb_test::ffmpeg_clip_line(sound + "4608", ".flac"));
    std::string small = qrb_test::read_file(qrb_test::ffmpeg_clip_line(sound + "2304", ".flac"));
    size_t big_audio = 0, small_audio = 0;
    std::vector<FlacFrame> bf = flac_frames(big, &big_audio), sf = flac_frames(small, &small_audio);
    if (bf.empty() || sf.empty())
        return 0;
    // Every 9216 samples: one frame of 4608, then two of 2304.
    std::string frames;
    uint64_t pos = 0;
    for (;;) {
        bool use_big = pos % 9216 == 0;
        const std::vector<FlacFrame> &list = use_big ? bf : sf;
        size_t index = (size_t)(pos / (use_big ? 4608 : 2304));
        if (index >= list.size())
            break;
        frames += renumbered_frame(use_big ? big : small, list[index], pos);
        pos += (uint64_t)list[index].blocksize;
        if (list[index].blocksize != (use_big ? 4608 : 2304))
            break;  // the shorter last frame
    }
    // STREAMINFO of the big encoding as the only block: block sizes 2304 to
    // 4608, frame sizes unknown, the new length, no MD5.
    std::string info = big.substr(8, 34);
    info[0] = (char)(2304 >> 8), info[1] = (char)(2304 & 255);
    info[2] = (char)(4608 >> 8), info[3] = (char)(4608 & 255);
    for (int i = 4; i < 10; i++)
        info[i] = 0;
    info[13] = (char)((info[13] & 0xF0) | ((pos >> 32) & 15));
    for (int i = 0; i < 4; i++)
        info[14 + i] = (char)(pos >> (24 - 8 * i));
    for (int i = 18; i < 34; i++)
        info[i] = 0;
    std::string file = "fLaC";
    file += std::string{(char)0x80, 0, 0, 34} + info + frames;
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    bool ok = fwrite(file.data(), 1, file.size(), f) == file.size();
    fclose(f);
    return ok ? pos : 0;
}

}  // namespace qov_play_test
