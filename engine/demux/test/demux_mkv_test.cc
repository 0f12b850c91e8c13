// The Matroska demuxer on files written byte by byte: lacing, content
// compression, tracks left without a stream, edition choice, cue checks,
// seeks without an index, and hostile sizes that must not cost memory.
#include <gtest/gtest.h>

#include <zlib.h>

#include "common/tags.h"
#include "demux/test/mkv_builder.h"
#include "demux/test/mkv_env.h"
#include "test/support/temp_dir.h"

using namespace qov_test;

namespace {

Bytes pattern(size_t n, int seed)
{
    Bytes b(n, '\0');
    for (size_t i = 0; i < n; i++)
        b[i] = (char)((i * 7 + seed * 13) & 0xff);
    return b;
}

Bytes zlib_compress(const Bytes &in)
{
    uLongf len = compressBound(in.size());
    Bytes out(len, '\0');
    compress2((Bytef *)out.data(), &len, (const Bytef *)in.data(), in.size(), 9);
    out.resize(len);
    return out;
}

// 8 kHz mono 16-bit PCM: a lace of 32 bytes is 2 ms.
TrackSpec pcm_track(int number)
{
    TrackSpec t;
    t.number = number;
    t.type = 2;
    t.codec = "A_PCM/INT/LIT";
    t.extra = el_uint(0x23E383, 2000000) + el(0xE1, el_float(0xB5, 8000) + el_uint(0x9F, 1) + el_uint(0x6264, 16));
    return t;
}

TrackSpec video_track(int number, const Bytes &extra = Bytes())
{
    TrackSpec t;
    t.number = number;
    t.extra = el(0xE0, el_uint(0xB0, 64) + el_uint(0xBA, 48)) + extra;
    return t;
}

Bytes tracks(const std::vector<TrackSpec> &list)
{
    Bytes b;
    for (const TrackSpec &t : list)
        b += track_entry(t);
    return el(0x1654AE6B, b);
}

Bytes segment(const std::vector<TrackSpec> &list, const Bytes &clusters, const Bytes &more = Bytes())
{
    return mkv_file(el(0x1549A966, info(1000)) + tracks(list) + more + clusters);
}

std::string write_temp(TempDir &dir, const char *name, const Bytes &data)
{
    std::string path = dir.path + "/" + name;
    FILE *f = fopen(path.c_str(), "wb");
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
    return path;
}

} // namespace

TEST(DemuxMkv, LacingMatchesLibavformat)
{
    TempDir dir("qov-mkv-lace");
    struct Case {
        const char *what;
        int lacing;
        std::vector<size_t> sizes;
    } cases[] = {
        {"xiph", 1, {300, 10, 255, 64}},
        {"fixed", 2, {50, 50, 50, 50}},
        {"ebml 100 / 98 / rest", 3, {100, 98, 40}},
        {"no lacing", 0, {120}},
    };
    for (const Case &c : cases) {
        std::vector<Bytes> laces;
        for (size_t n = 0; n < c.sizes.size(); n++)
            laces.push_back(pattern(c.sizes[n], (int)n));
        Bytes clusters = cluster(0, simple_block(1, 0, true, c.lacing, laces) +
                                        simple_block(1, 40, true, c.lacing, laces)) +
                         cluster(100, simple_block(1, 0, true, c.lacing, laces));
        std::string path = write_temp(dir, "lace.mkv", segment({pcm_track(1)}, clusters));
        MkvEnv ours, lavf;
        ASSERT_NE(ours.open_path(path, "mkv"), nullptr) << c.what << ours.log_text();
        ASSERT_NE(lavf.open_path(path, "lavf"), nullptr) << c.what;
        EXPECT_STREQ(ours.d->desc->name, "mkv");
        MkvPackets got = ours.read_all(true);
        ASSERT_EQ(got[0].size(), 3 * c.sizes.size()) << c.what;
        // Each lace has its own bytes and, with a default duration, its own time.
        for (size_t n = 0; n < c.sizes.size(); n++) {
            EXPECT_EQ(got[0][n].data, laces[n]) << c.what << " lace " << n;
            EXPECT_NEAR(got[0][n].pts, n * 0.002, 1e-9) << c.what;
        }
        expect_same_packets(got, lavf.read_all(), c.what);
    }
}

TEST(DemuxMkv, DamagedBlocksSkipTheirClusterOnly)
{
    // A fixed-size lace set that does not divide the block, a block of an
    // unknown track, then healthy clusters.
    Bytes odd = simple_block(1, 0, true, 2, {pattern(33, 1), pattern(34, 2)});
    Bytes clusters = cluster(0, odd + simple_block(1, 10, true, 0, {pattern(20, 3)})) +
                     cluster(100, simple_block(9, 0, true, 0, {pattern(20, 4)}) +
                                      simple_block(1, 0, true, 0, {pattern(21, 5)})) +
                     cluster(200, simple_block(1, 0, true, 0, {pattern(22, 6)}));
    MkvEnv env;
    ASSERT_NE(env.open_bytes(segment({pcm_track(1)}, clusters)), nullptr) << env.log_text();
    MkvPackets got = env.read_all();
    ASSERT_EQ(got[0].size(), 2u);
    EXPECT_EQ(got[0][0].size, 21u);
    EXPECT_NEAR(got[0][0].pts, 0.1, 1e-9);
    EXPECT_EQ(got[0][1].size, 22u);
}

TEST(DemuxMkv, ContentCompressionIsUndone)
{
    TempDir dir("qov-mkv-comp");
    // MPEG-4 VOPs: an intra one, then a predicted one (libavformat reads the type).
    Bytes frame0 = Bytes("\x00\x00\x01\xB6\x00", 5) + pattern(500, 1);
    Bytes frame1 = Bytes("\x00\x00\x01\xB6\x40", 5) + pattern(700, 2);
    struct Case {
        const char *what;
        Bytes encodings;
        std::function<Bytes(const Bytes &)> stored;
    } cases[] = {
        {"zlib", compression(0), zlib_compress},
        {"header stripping", compression(3, Bytes("\x00\x00\x01\xB6", 4)),
         [](const Bytes &f) { return f.substr(4); }},
    };
    for (const Case &c : cases) {
        Bytes clusters = cluster(0, simple_block(1, 0, true, 0, {c.stored(frame0)}) +
                                        simple_block(1, 40, false, 0, {c.stored(frame1)}));
        std::string path = write_temp(dir, "comp.mkv", segment({video_track(1, c.encodings)}, clusters));
        MkvEnv ours, lavf;
        ASSERT_NE(ours.open_path(path, "mkv"), nullptr) << c.what;
        ASSERT_NE(lavf.open_path(path, "lavf"), nullptr) << c.what;
        MkvPackets got = ours.read_all(true);
        ASSERT_EQ(got[0].size(), 2u) << c.what;
        EXPECT_EQ(got[0][0].data, frame0) << c.what;
        EXPECT_EQ(got[0][1].data, frame1) << c.what;
        expect_same_packets(got, lavf.read_all(), c.what);
    }
}

TEST(DemuxMkv, UnusableTracksGetNoStream)
{
    struct Case {
        const char *what;
        Bytes encodings;
        const char *message;
    } cases[] = {
        {"encrypted", encryption(), "has been encrypted and decryption has not yet been\nimplemented. Skipping track.\n"},
        {"bzlib", compression(1), "unknown/unsupported compression\nalgorithm (1). Skipping track.\n"},
        {"unknown algorithm", compression(7), "algorithm (7). Skipping track.\n"},
    };
    for (const Case &c : cases) {
        Bytes clusters = cluster(0, simple_block(1, 0, true, 0, {pattern(40, 1)}) +
                                        simple_block(2, 0, true, 0, {pattern(40, 2)}));
        MkvEnv env;
        ASSERT_NE(env.open_bytes(segment({pcm_track(1), video_track(2, c.encodings)}, clusters)), nullptr);
        ASSERT_EQ(demux_get_num_stream(env.d), 1) << c.what;
        EXPECT_EQ(env.sh(0)->demuxer_id, 1);
        EXPECT_NE(env.log_text().find(c.message), std::string::npos) << c.what << env.log_text();
        MkvPackets got = env.read_all();
        EXPECT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].size(), 1u);
    }
}

namespace {

Bytes edition(uint64_t uid, bool is_default, const char *chapter)
{
    Bytes atom = el(0xB6, el_uint(0x73C4, uid * 10) + el_uint(0x91, 0) + el_uint(0x92, 500000000) +
                              el(0x80, el_str(0x85, chapter)));
    return el(0x45B9, el_uint(0x45BC, uid) + el_uint(0x45DB, is_default ? 1 : 0) + atom);
}

} // namespace

TEST(DemuxMkv, EditionChoice)
{
    Bytes uid = segment_uid_bytes(0x40);
    Bytes chapters = el(0x1043A770, edition(11, true, "first") + edition(22, false, "second"));
    Bytes file = mkv_file(el(0x1549A966, info(1000, uid)) + tracks({pcm_track(1)}) + chapters +
                          cluster(0, simple_block(1, 0, true, 0, {pattern(32, 1)})));
    struct Case {
        const char *what;
        uint64_t wanted; // 0: no wanted UID
        const char *edition_opt;
        int edition;
        const char *title;
    } cases[] = {
        {"default flag", 0, nullptr, 0, "first"},
        {"user edition", 0, "1", 1, "second"},
        // With a wanted UID only that edition counts, even after a default one.
        {"wanted uid", 22, nullptr, 1, "second"},
        {"wanted uid over user option", 22, "0", 1, "second"},
    };
    for (const Case &c : cases) {
        MkvEnv env;
        if (c.edition_opt)
            env.set("edition", c.edition_opt);
        matroska_uid want = {};
        memcpy(want.segment, uid.data(), 16);
        want.edition = c.wanted;
        if (c.wanted) {
            env.params.matroska_wanted_uids = &want;
            env.params.num_matroska_uids = 1;
        }
        ASSERT_NE(env.open_bytes(file), nullptr) << c.what << env.log_text();
        EXPECT_EQ(env.d->num_editions, 2) << c.what;
        EXPECT_EQ(env.d->edition, c.edition) << c.what;
        ASSERT_EQ(env.d->num_chapters, 1) << c.what;
        EXPECT_STREQ(qv_tags_get_str(env.d->chapters[0].metadata, "TITLE"), c.title) << c.what;
    }
    MkvEnv missing;
    matroska_uid want = {};
    memcpy(want.segment, uid.data(), 16);
    want.edition = 33;
    missing.params.matroska_wanted_uids = &want;
    missing.params.num_matroska_uids = 1;
    EXPECT_EQ(missing.open_bytes(file), nullptr);
    EXPECT_TRUE(missing.logged("Unable to find expected edition uid: 33\n"));
}

TEST(DemuxMkv, TagsAndAttachments)
{
    Bytes simple = el(0x67C8, el_str(0x45A3, "ARTIST") + el_str(0x4487, "a")) +
                   el(0x67C8, el_str(0x45A3, "ARTIST") + el_str(0x4487, "b"));
    Bytes track_tag = el(0x7373, el(0x63C0, el_uint(0x63C5, 1001)) +
                                     el(0x67C8, el_str(0x45A3, "LANGNOTE") + el_str(0x4487, "x")));
    Bytes tags = el(0x1254C367, el(0x7373, el(0x63C0, el_uint(0x68CA, 50)) + simple) + track_tag);
    Bytes att = el(0x1941A469, el(0x61A7, el_str(0x466E, "font.ttf") + el_str(0x4660, "font/ttf") +
                                              el(0x465C, pattern(100, 1)) + el_uint(0x46AE, 5)));
    MkvEnv env;
    ASSERT_NE(env.open_bytes(segment({pcm_track(1)}, cluster(0, simple_block(1, 0, true, 0, {pattern(32, 1)})),
                                     tags + att)),
              nullptr);
    EXPECT_STREQ(qv_tags_get_str(env.d->metadata, "ARTIST"), "a / b");
    EXPECT_STREQ(qv_tags_get_str(env.sh(0)->tags, "LANGNOTE"), "x");
    ASSERT_EQ(env.d->num_attachments, 1);
    EXPECT_STREQ(env.d->attachments[0].name, "font.ttf");
    EXPECT_EQ(env.d->attachments[0].data_size, 100u);
}

namespace {

Bytes cues(int points, int64_t cluster_pos)
{
    Bytes b;
    for (int n = 0; n < points; n++)
        b += el(0xBB, el_uint(0xB3, n * 100) + el(0xB7, el_uint(0xF7, 1) + el_uint(0xF1, cluster_pos)));
    return el(0x1C53BB6B, b);
}

// Five clusters of key and non-key video blocks, 100 ms apart.
Bytes video_clusters(bool keyframes = true)
{
    Bytes c;
    for (int n = 0; n < 5; n++)
        c += cluster(n * 100, simple_block(1, 0, keyframes, 0, {pattern(30, n)}) +
                                  simple_block(1, 40, false, 0, {pattern(31, n)}));
    return c;
}

} // namespace

TEST(DemuxMkv, CuesWithFewerThanFourPointsAreDiscarded)
{
    for (int points : {3, 4}) {
        MkvEnv env;
        Bytes head = el(0x1549A966, info(500)) + tracks({video_track(1)});
        ASSERT_NE(env.open_bytes(mkv_file(head + cues(points, (int64_t)head.size() + 64) + video_clusters())),
                  nullptr);
        mkv_demuxer_state *mkv_d = (mkv_demuxer_state *)env.d->priv;
        EXPECT_EQ(mkv_d->index_complete, points >= 4) << points;
        EXPECT_EQ(env.logged("Discarding potentially broken or useless index.\n"), points < 4) << points;
    }
}

TEST(DemuxMkv, SeeksWithoutCuesBuildTheIndexOnTheWay)
{
    MkvEnv env;
    ASSERT_NE(env.open_bytes(segment({video_track(1)}, video_clusters())), nullptr);
    mkv_demuxer_state *mkv_d = (mkv_demuxer_state *)env.d->priv;
    EXPECT_FALSE(mkv_d->index_complete);
    env.d->desc->seek(env.d, 0.33, 0);
    EXPECT_TRUE(env.logged("creating index until TC 335000000\n")) << env.log_text();
    demux_packet *dp = nullptr;
    ASSERT_TRUE(env.d->desc->read_packet(env.d, &dp));
    EXPECT_NEAR(dp->pts, 0.3, 1e-9);
    EXPECT_TRUE(dp->keyframe);
    free_demux_packet(dp);
    size_t entries = mkv_d->num_indexes;
    EXPECT_GE(entries, 4u);
    // A seek back is served by the index built so far: no new scan.
    env.log_seen.clear();
    env.cap.entries();
    env.d->desc->seek(env.d, 0.12, 0);
    EXPECT_FALSE(env.logged("creating index")) << env.log_text();
    ASSERT_TRUE(env.d->desc->read_packet(env.d, &dp));
    EXPECT_NEAR(dp->pts, 0.1, 1e-9);
    free_demux_packet(dp);
}

TEST(DemuxMkv, ASeekThatCannotMoveIsLogged)
{
    MkvEnv env;
    ASSERT_NE(env.open_bytes(segment({video_track(1)}, video_clusters(false))), nullptr);
    demux_packet *dp = nullptr;
    ASSERT_TRUE(env.d->desc->read_packet(env.d, &dp));
    free_demux_packet(dp);
    env.d->desc->seek(env.d, 0.3, 0);
    EXPECT_TRUE(env.logged("no target for seek found\n"));
    EXPECT_TRUE(env.logged("Seek to 0.305 s cannot move: no index position; staying at byte ")) << env.log_text();
}

TEST(DemuxMkv, ConcatenatedFileEndsAtTheSecondHeader)
{
    Bytes one = segment({pcm_track(1)}, cluster(0, simple_block(1, 0, true, 0, {pattern(32, 1)})));
    MkvEnv env;
    ASSERT_NE(env.open_bytes(one + one), nullptr);
    EXPECT_EQ(count_packets(env.read_all()), 1u);
}

TEST(DemuxMkv, HostileSizesCostNoMemory)
{
    // A Tracks element that claims 500 MB, a block that claims 400 MB, and a
    // zlib bomb of 256 MiB of zeros, each in a file of a few hundred KiB.
    Bytes head = ebml_header() + ebml_id(0x18538067) + ebml_size(10 * 1000 * 1000) + el(0x1549A966, info(1000));
    Bytes big_tracks = head + ebml_id(0x1654AE6B) + ebml_size(500ull * 1000 * 1000) + track_entry(pcm_track(1));
    Bytes big_block = head + tracks({pcm_track(1)}) + ebml_id(0x1F43B675) + ebml_size(400ull * 1000 * 1000 + 20) +
                      el_uint(0xE7, 0) + ebml_id(0xA3) + ebml_size(400ull * 1000 * 1000) +
                      block_body(1, 0, true, 0, {pattern(1000, 1)});
    Bytes bomb_data = zlib_compress(Bytes(128u << 20, '\0'));
    Bytes bomb = segment({video_track(1, compression(0))},
                         cluster(0, simple_block(1, 0, true, 0, {bomb_data}) +
                                        simple_block(1, 40, true, 0, {zlib_compress(pattern(100, 1))})));
    struct Case {
        const char *what;
        Bytes *file;
        size_t packets;
        const char *message;
    } cases[] = {
        {"500 MB element", &big_tracks, 0, "Unexpected end of file - partial or corrupt file?\n"},
        {"400 MB block", &big_block, 0, nullptr},
        {"zlib bomb", &bomb, 1, "Decompressed block exceeds 2097152 bytes; dropping it.\n"},
    };
    for (const Case &c : cases) {
        MkvEnv env;
        env.set("demuxer-max-bytes", "1MiB");
        size_t packets = 0;
        long growth = peak_memory_growth_kib([&] {
            if (env.open_bytes(*c.file))
                packets = count_packets(env.read_all());
            // The child reports through its exit status only when all held.
            if (packets != c.packets || (c.message && !env.logged(c.message)))
                _exit(2);
        });
        printf("%s: peak memory grew by %ld KiB\n", c.what, growth);
        EXPECT_GE(growth, 0) << c.what << ": wrong packet count or missing message";
        EXPECT_LT(growth, 48 * 1024) << c.what << " peak memory grew by " << growth << " KiB";
    }
}

TEST(DemuxMkv, TrackCodecSetup)
{
    auto audio = [](double rate, double out_rate, int channels) {
        Bytes a = el_float(0xB5, rate) + el_uint(0x9F, channels);
        if (out_rate)
            a += el_float(0x78B5, out_rate);
        return el(0xE1, a);
    };
    Bytes real_private(80, '\0');
    // RealAudio header: version 5, flavor 0, coded frame size 100, height 2,
    // frame size 30 (not a multiple of the sub-packet size 20).
    real_private[5] = 5;
    real_private[27] = 100;
    real_private[41] = 2;
    real_private[43] = 30;
    real_private[45] = 20;
    Bytes wave = Bytes("\x01\x00\x02\x00\x44\xAC\x00\x00\x10\xB1\x02\x00\x04\x00\x10\x00\x00\x00", 18);
    struct Case {
        const char *what;
        int type;
        const char *codec_id;
        Bytes extra;
        const char *codec; // null: none
        Bytes extradata;
        const char *message; // expected in the log, or null
    } cases[] = {
        {"AAC SBR", 2, "A_AAC/MPEG4/LC/SBR", audio(24000, 48000, 2), "aac", Bytes("\x13\x10\x56\xE5\x98", 5),
         nullptr},
        {"AAC main", 2, "A_AAC/MPEG2/MAIN", audio(48000, 0, 1), "aac", Bytes("\x09\x88", 2), nullptr},
        {"FLAC without marker", 2, "A_FLAC", audio(44100, 0, 2) + el(0x63A2, "abcdef"), "flac", "fLaC", nullptr},
        {"PCM big-endian", 2, "A_PCM/INT/BIG", el(0xE1, el_float(0xB5, 8000) + el_uint(0x9F, 1) + el_uint(0x6264, 16)), "pcm_s16be",
         Bytes(), nullptr},
        // Without a bit depth, PCM tracks have 16 bits per sample.
        {"PCM without bit depth", 2, "A_PCM/INT/LIT", audio(48000, 0, 2), "pcm_s16le", Bytes(), nullptr},
        {"PCM 24-bit", 2, "A_PCM/INT/LIT", el(0xE1, el_float(0xB5, 48000) + el_uint(0x9F, 2) + el_uint(0x6264, 24)),
         "pcm_s24le", Bytes(), nullptr},
        {"WAVEFORMATEX", 2, "A_MS/ACM", audio(44100, 0, 2) + el(0x63A2, wave), "pcm_s16le", Bytes(), nullptr},
        {"RealAudio cook, bad frame size", 2, "A_REAL/COOK", audio(8000, 0, 1) + el(0x63A2, real_private), "cook",
         Bytes(), "Unknown/unsupported audio codec ID 'A_REAL/COOK' for track 1 or missing/faulty\nprivate codec data.\n"},
        {"VFW header too short", 1, "V_MS/VFW/FOURCC", el(0x63A2, Bytes(39, '\0')), nullptr, Bytes(), nullptr},
        {"text subtitles", 17, "S_TEXT/UTF8", Bytes(), "subrip", Bytes(), nullptr},
        {"unknown subtitles", 17, "S_FOO", Bytes(), nullptr, Bytes(), "Subtitle type 'S_FOO' is not supported.\n"},
    };
    for (const Case &c : cases) {
        TrackSpec t;
        t.type = c.type;
        t.codec = c.codec_id;
        t.extra = c.extra;
        MkvEnv env;
        ASSERT_NE(env.open_bytes(segment({t}, Bytes())), nullptr) << c.what;
        ASSERT_EQ(demux_get_num_stream(env.d), 1) << c.what;
        qv_codec_params *p = env.sh(0)->codec;
        if (c.codec) {
            EXPECT_STREQ(p->codec, c.codec) << c.what;
        } else {
            EXPECT_TRUE(!p->codec || !p->codec[0]) << c.what;
        }
        EXPECT_EQ(Bytes((char *)p->extradata, p->extradata_size), c.extradata) << c.what;
        std::string log = env.log_text();
        if (c.message) {
            EXPECT_NE(log.find(c.message), std::string::npos) << c.what << log;
        } else {
            EXPECT_EQ(log.find("Unknown/unsupported"), std::string::npos) << c.what << log;
        }
    }
    // The SBR default duration comes from the core rate: 1024 / 24000 s.
    TrackSpec sbr;
    sbr.type = 2;
    sbr.codec = "A_AAC/MPEG4/LC/SBR";
    sbr.extra = audio(24000, 48000, 2);
    MkvEnv env;
    ASSERT_NE(env.open_bytes(segment({sbr}, Bytes())), nullptr);
    mkv_demuxer_state *mkv_d = (mkv_demuxer_state *)env.d->priv;
    EXPECT_NEAR(mkv_d->tracks[0]->default_duration, 1024 / 24000.0, 1e-12);
    EXPECT_EQ(env.sh(0)->codec->samplerate, 48000);
}

TEST(DemuxMkv, CropAspectAndPacketFixups)
{
    Bytes video = el(0xE0, el_uint(0xB0, 640) + el_uint(0xBA, 480) + el_uint(0x54CC, 8) + el_uint(0x54B0, 632) +
                               el_uint(0x54BA, 240));
    for (const char *compat : {"yes", "no"}) {
        TrackSpec t;
        t.extra = video;
        MkvEnv env;
        env.set("demuxer-mkv-crop-compat", compat);
        ASSERT_NE(env.open_bytes(segment({t}, Bytes())), nullptr);
        qv_codec_params *p = env.sh(0)->codec;
        EXPECT_EQ(p->crop.left, 8);
        EXPECT_EQ(p->crop.right, 640);
        AVRational sar = p->lav_codecpar->sample_aspect_ratio;
        // Shown at 632x240: on the full 640 wide picture, or on the 632 wide cropped one.
        double base_w = !strcmp(compat, "yes") ? 640 : 632;
        EXPECT_NEAR(av_q2d(sar), (632 / base_w) / (240 / 480.0), 1e-3) << compat;
    }
    // ProRes frames get their size and "icpf" in front; MJPEG is all keyframes.
    struct Case {
        const char *codec_id;
        size_t header;
    } cases[] = {{"V_PRORES", 8}, {"V_MJPEG", 0}};
    for (const Case &c : cases) {
        TrackSpec t;
        t.codec = c.codec_id;
        t.extra = el(0xE0, el_uint(0xB0, 64) + el_uint(0xBA, 48));
        MkvEnv env;
        ASSERT_NE(env.open_bytes(segment({t}, cluster(0, simple_block(1, 0, true, 0, {pattern(40, 1)}) +
                                                            simple_block(1, 40, false, 0, {pattern(40, 2)})))),
                  nullptr);
        MkvPackets got = env.read_all(true);
        ASSERT_EQ(got[0].size(), 2u) << c.codec_id;
        EXPECT_EQ(got[0][1].size, 40 + c.header) << c.codec_id;
        if (c.header) {
            EXPECT_EQ(got[0][0].data.substr(0, 8), Bytes("\x00\x00\x00\x30icpf", 8));
            EXPECT_FALSE(got[0][1].key);
        } else {
            EXPECT_TRUE(got[0][1].key);
            EXPECT_TRUE(env.logged("This is a broken file! Packets with incorrect keyframe flag found."));
        }
    }
}

TEST(DemuxMkv, OutOfRangeNumbersAreClamped)
{
    // An infinite sampling frequency and duration, a huge cluster timecode
    // and cue times near the largest number: no overflow, values clamped.
    TrackSpec a = pcm_track(1);
    a.extra = el(0xE1, el_float(0xB5, INFINITY) + el_uint(0x9F, 1) + el_uint(0x6264, 16));
    Bytes head = el(0x1549A966, el_uint(0x2AD7B1, 1000000) + el_float(0x4489, INFINITY)) + tracks({a});
    Bytes cue_points;
    for (int n = 0; n < 4; n++)
        cue_points += el(0xBB, el_uint(0xB3, UINT64_MAX - n) + el(0xB7, el_uint(0xF7, 1) + el_uint(0xF1, 0)));
    Bytes file = mkv_file(head + el(0x1C53BB6B, cue_points) +
                          cluster(UINT64_MAX / 2, simple_block(1, 32767, true, 0, {pattern(32, 1)})));
    MkvEnv env;
    ASSERT_NE(env.open_bytes(file), nullptr);
    EXPECT_EQ(env.sh(0)->codec->samplerate, INT_MAX);
    EXPECT_LT(env.d->duration, 0); // unknown
    env.d->desc->seek(env.d, 1e300, 0);
    env.d->desc->seek(env.d, 0.5, DEMUX_SEEK_FORWARD);
    demux_packet *dp = nullptr;
    while (env.d->desc->read_packet(env.d, &dp))
        free_demux_packet(dp);
}

TEST(DemuxMkv, ForwardSeekKeepsSubtitlesThatOverlapTheTarget)
{
    TrackSpec sub;
    sub.number = 2;
    sub.type = 17;
    sub.codec = "S_TEXT/UTF8";
    Bytes clusters;
    for (int n = 0; n < 5; n++) {
        Bytes blocks = simple_block(1, 0, true, 0, {pattern(30, n)}) + simple_block(1, 40, false, 0, {pattern(31, n)});
        // A subtitle shown from 250 ms for 200 ms, and one that has ended before 300 ms.
        if (n == 2)
            blocks += el(0xA0, el(0xA1, block_body(2, 50, true, 0, {"line"})) + el_uint(0x9B, 200)) +
                      el(0xA0, el(0xA1, block_body(2, 0, true, 0, {"gone"})) + el_uint(0x9B, 90));
        clusters += cluster(n * 100, blocks);
    }
    for (const char *preroll : {"yes", "no"}) {
        MkvEnv env;
        env.set("demuxer-mkv-subtitle-preroll", preroll);
        ASSERT_NE(env.open_bytes(segment({video_track(1), sub}, clusters)), nullptr);
        env.d->desc->seek(env.d, 0.3, DEMUX_SEEK_FORWARD);
        std::vector<std::pair<int, double>> got;
        demux_packet *dp = nullptr;
        while (got.size() < 4 && env.d->desc->read_packet(env.d, &dp)) {
            got.push_back({dp->stream, dp->pts});
            free_demux_packet(dp);
        }
        ASSERT_EQ(got.size(), 4u);
        bool with = !strcmp(preroll, "yes");
        size_t v = 0;
        if (with) {
            EXPECT_EQ(got[0].first, 1) << preroll;
            EXPECT_NEAR(got[0].second, 0.25, 1e-9);
            v = 1;
        }
        EXPECT_EQ(got[v].first, 0) << preroll;
        EXPECT_NEAR(got[v].second, 0.3, 1e-9) << preroll;
        for (auto &[stream, pts] : got)
            EXPECT_GE(stream == 1 ? pts + 0.2 : pts, 0.3 - 1e-9) << preroll;
    }
}

TEST(DemuxMkv, SeekByFractionLandsOnAClusterKeyframe)
{
    Bytes head = el(0x1549A966, info(500)) + tracks({video_track(1)});
    MkvEnv env;
    ASSERT_NE(env.open_bytes(mkv_file(head + video_clusters())), nullptr);
    env.d->desc->seek(env.d, 0.55, DEMUX_SEEK_FRACTION);
    demux_packet *dp = nullptr;
    ASSERT_TRUE(env.d->desc->read_packet(env.d, &dp));
    EXPECT_TRUE(dp->keyframe);
    // The fifth of the file after 55 % of its bytes: the cluster at 300 ms.
    EXPECT_NEAR(dp->pts, 0.3, 1e-9);
    free_demux_packet(dp);
}

TEST(DemuxMkv, WavPackBlocksGetTheirHeadersBack)
{
    TrackSpec t = pcm_track(1);
    t.codec = "A_WAVPACK4";
    t.extra = el(0xE1, el_float(0xB5, 44100) + el_uint(0x9F, 2)) + el(0x63A2, Bytes("\x10\x04", 2));
    // Sample count, flags with both block-position bits (a lone block), CRC, data.
    Bytes lace = Bytes("\x00\x04\x00\x00", 4) + Bytes("\x00\x18\x00\x00", 4) + Bytes("\xAA\xBB\xCC\xDD", 4) +
                 pattern(50, 1);
    MkvEnv env;
    ASSERT_NE(env.open_bytes(segment({t}, cluster(0, simple_block(1, 0, true, 0, {lace})))), nullptr);
    MkvPackets got = env.read_all(true);
    ASSERT_EQ(got[0].size(), 1u);
    const std::string &d = got[0][0].data;
    ASSERT_EQ(d.size(), 32u + 50u);
    EXPECT_EQ(d.substr(0, 4), "wvpk");
    EXPECT_EQ(d.substr(4, 4), Bytes("\x4A\x00\x00\x00", 4)); // 50 + 24
    EXPECT_EQ(d.substr(8, 2), Bytes("\x10\x04", 2));      // version from the codec private
    EXPECT_EQ(d.substr(20, 12), lace.substr(0, 12));
    EXPECT_EQ(d.substr(32), pattern(50, 1));
}
