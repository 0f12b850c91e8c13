// The "pcm" output with real files: decoded AAC, MP3 and FLAC written as
// WAVE and read back by ffprobe and the ffmpeg tool, the header's fields,
// formats with and without the header, append, a write that hits a file
// size limit in a child process, and the default name that never replaces
// a file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <fstream>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "audio/decode/ad_lavc.h"
#include "audio/test/ao_env.h"
#include "audio/test/decode_fixture.h"
#include "audio/test/port_fixture.h"
#include "common/av_common.h"
#include "demux/stheader.h"

namespace qov_test {
namespace {

uint32_t le32(const std::string &b, size_t at)
{
    return (uint8_t)b[at] | (uint8_t)b[at + 1] << 8 | (uint8_t)b[at + 2] << 16 | (uint32_t)(uint8_t)b[at + 3] << 24;
}

uint32_t le16(const std::string &b, size_t at)
{
    return (uint8_t)b[at] | (uint8_t)b[at + 1] << 8;
}

// ffprobe's view of the first stream: "key=value|key=value".
std::string probe(const std::string &file, const char *entries)
{
    ProcessResult r = run_process({"/usr/bin/ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                   std::string("stream=") + entries, "-of", "compact=p=0:nk=0", file});
    EXPECT_EQ(r.status, 0) << r.err;
    while (!r.out.empty() && r.out.back() == '\n')
        r.out.pop_back();
    return r.out;
}

// Opens "pcm" on a file with the given options.
ao *open_pcm(AoEnv &env, const std::string &file, int format, const qv_chmap &map,
             std::vector<std::pair<const char *, const char *>> opts = {})
{
    env.set("ao-pcm-file", file.c_str());
    for (auto &[k, v] : opts)
        env.set(k, v);
    return ao_init(false, env.global, AoEnv::wakeup_cb, &env, nullptr, 0, 48000, format, map, nullptr, "pcm");
}

qv_chmap stereo()
{
    qv_chmap m;
    qv_chmap_from_str(&m, bstr0("stereo"));
    return m;
}

// Plays what the feeder queued (with end of file) to the end and closes the output.
void play_out(ao *ao)
{
    ao_start(ao);
    EXPECT_TRUE(eventually([&] { return !ao_is_playing(ao); }));
    ao_uninit(ao);
}

// Packed float frames with the samples of a decoded frame.
qv_frame packed_float(qv_aframe *src)
{
    std::vector<float> v;
    append_interleaved(v, src);
    qv_chmap map;
    qv_aframe_get_chmap(src, &map);
    qv_aframe *f = qv_aframe_create();
    qv_aframe_set_format(f, AF_FORMAT_FLOAT);
    qv_aframe_set_chmap(f, &map);
    qv_aframe_set_rate(f, qv_aframe_get_rate(src));
    EXPECT_TRUE(qv_aframe_alloc_data(f, qv_aframe_get_size(src)));
    memcpy(qv_aframe_get_data_rw(f)[0], v.data(), v.size() * sizeof(float));
    return qv_make_frame(QV_FRAME_AUDIO, f);
}

TEST(AoPcm, DecodedFilesBecomeWaveFilesWithTheSameSamples)
{
    TempDir tmp("qov-aopcm");
    const char *tone = "aevalsrc=0.5*sin(440*2*PI*t)|0.3*sin(660*2*PI*t+1):s=48000:d=2";
    const char *six = "aevalsrc=0.4*sin(300*2*PI*t)|0.4*sin(500*2*PI*t)|0.4*sin(700*2*PI*t)|0.1*sin(50*2*PI*t)|"
                      "0.3*sin(900*2*PI*t)|0.3*sin(1100*2*PI*t):s=48000:d=2:c=5.1";
    struct Row {
        const char *file, *source;
        std::vector<std::string> encode;
        const char *probed;
    };
    const Row rows[] = {
        {"tone.m4a", tone, {"-c:a", "aac", "-b:a", "128k"}, "sample_rate=48000|channels=2|channel_layout=stereo"},
        {"tone.mp3", tone, {"-c:a", "libmp3lame", "-b:a", "128k"}, "sample_rate=48000|channels=2|channel_layout=stereo"},
        {"six.flac", six, {"-c:a", "flac"}, "sample_rate=48000|channels=6|channel_layout=5.1"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.file);
        std::string src = tmp.path + "/" + r.file, out = src + ".wav";
        std::vector<std::string> args = {"-f", "lavfi", "-i", r.source};
        args.insert(args.end(), r.encode.begin(), r.encode.end());
        args.push_back(src);
        run_ffmpeg(args);

        DecodeEnv dec_env;
        ASSERT_TRUE(dec_env.open(src));
        const AVCodec *codec = avcodec_find_decoder(qv_codec_to_av_codec_id(dec_env.sh->codec->codec));
        ASSERT_TRUE(codec);
        qv_decoder_instance *dec = ad_lavc.create(dec_env.root, dec_env.sh->codec, codec->name);
        ASSERT_TRUE(dec);
        DecodeRun run(dec_env, dec);
        run.feed(dec_env.packets());
        run.run();
        ASSERT_TRUE(run.reader.eof);
        std::vector<qv_aframe *> frames = run.frames();
        ASSERT_FALSE(frames.empty());
        qv_chmap map;
        qv_aframe_get_chmap(frames[0], &map);

        AoEnv env;
        env.set("audio-buffer", "10");
        ao *ao = open_pcm(env, out, AF_FORMAT_FLOAT, map);
        ASSERT_TRUE(ao);
        EXPECT_EQ(ao->format, AF_FORMAT_FLOAT);
        Feeder feed(ao);
        for (qv_aframe *f : frames)
            feed.push(packed_float(f));
        feed.eof();
        play_out(ao);

        EXPECT_EQ(probe(out, "sample_rate,channels,channel_layout"), r.probed);
        std::string wav = read_file(out);
        ASSERT_GT(wav.size(), 68u);
        EXPECT_EQ(le32(wav, 64), wav.size() - 68);
        std::vector<float> got((wav.size() - 68) / 4);
        memcpy(got.data(), wav.data() + 68, got.size() * 4);
        std::vector<float> want = ffmpeg_f32(tmp, "ref.f32", {"-i", src});
        EXPECT_GT(want.size(), 48000u * 2);
        EXPECT_TRUE(got == want) << got.size() << " vs " << want.size();
        // Read back by the ffmpeg tool, the file gives the same samples again.
        EXPECT_TRUE(ffmpeg_f32(tmp, "back.f32", {"-i", out}) == want);
    }
}

TEST(AoPcm, HeaderFields)
{
    TempDir tmp("qov-aopcm");
    std::string out = tmp.path + "/h.wav";
    AoEnv env;
    ao *ao = open_pcm(env, out, AF_FORMAT_S16, stereo());
    ASSERT_TRUE(ao);
    EXPECT_TRUE(ao_untimed(ao));
    EXPECT_EQ(ao->device_buffer_size, 65536);
    std::string info;
    for (const LogEntry &e : env.cap.entries())
        info += e.level == QV_MSGL_INFO ? e.text : "";
    EXPECT_EQ(info, "File: " + out + " (WAVE)\nPCM: Samplerate: 48000 Hz Channels: 2 Format: s16\n");
    Feeder feed(ao);
    feed.audio_of(AF_FORMAT_S16, 1000);
    feed.eof();
    play_out(ao);
    std::string wav = read_file(out);
    ASSERT_EQ(wav.size(), 68u + 4000);
    struct Field {
        size_t at;
        int size;
        uint32_t value;
    };
    const Field fields[] = {
        {4, 4, 4060}, {16, 4, 40}, {20, 2, 0xFFFE}, {22, 2, 2}, {24, 4, 48000}, {28, 4, 192000}, {32, 2, 4},
        {34, 2, 16}, {36, 2, 22}, {38, 2, 16}, {40, 4, 3}, {44, 4, 1}, {64, 4, 4000},
    };
    for (const Field &f : fields)
        EXPECT_EQ(f.size == 4 ? le32(wav, f.at) : le16(wav, f.at), f.value) << "offset " << f.at;
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(wav.substr(48, 12), std::string("\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 12));
    EXPECT_EQ(wav.substr(60, 4), "data");
}

TEST(AoPcm, FormatsWithAndWithoutTheHeader)
{
    struct Row {
        int asked;
        const char *waveheader;
        int written;
        size_t file_size;  // for 100 stereo samples
    };
    const Row rows[] = {
        {AF_FORMAT_S64, "yes", AF_FORMAT_S16, 68 + 400},
        {AF_FORMAT_S64, "no", AF_FORMAT_S64, 1600},
        {AF_FORMAT_DOUBLEP, "yes", AF_FORMAT_S16, 68 + 400},
        {AF_FORMAT_S32P, "yes", AF_FORMAT_S32, 68 + 800},
        {AF_FORMAT_U8, "no", AF_FORMAT_U8, 200},
    };
    TempDir tmp("qov-aopcm");
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(af_fmt_to_str(r.asked)) + " waveheader=" + r.waveheader);
        std::string out = tmp.path + "/f.raw";
        AoEnv env;
        ao *ao = open_pcm(env, out, r.asked, stereo(), {{"ao-pcm-waveheader", r.waveheader}});
        ASSERT_TRUE(ao);
        EXPECT_EQ(ao->format, r.written);
        Feeder feed(ao);
        feed.audio_of(r.written, 100);
        feed.eof();
        play_out(ao);
        EXPECT_EQ(read_file(out).size(), r.file_size);
    }
}

TEST(AoPcm, AppendKeepsWhatWasThere)
{
    TempDir tmp("qov-aopcm");
    std::string out = tmp.path + "/a.pcm";
    for (int round = 0; round < 2; round++) {
        AoEnv env;
        ao *ao = open_pcm(env, out, AF_FORMAT_FLOAT, stereo(), {{"ao-pcm-waveheader", "no"}, {"ao-pcm-append", "yes"}});
        ASSERT_TRUE(ao);
        Feeder feed(ao);
        feed.audio(50, round * 100);
        feed.eof();
        play_out(ao);
    }
    std::string raw = read_file(out);
    ASSERT_EQ(raw.size(), 2u * 50 * 8);
    std::vector<float> v(raw.size() / 4);
    memcpy(v.data(), raw.data(), raw.size());
    EXPECT_EQ(v[0], 0.0f);
    EXPECT_EQ(v[99], 49.0f);
    EXPECT_EQ(v[100], 100.0f);
    EXPECT_EQ(v[199], 149.0f);
}

TEST(AoPcm, FileSizeLimitStopsWritingAndTheHeaderTellsWhatIsThere)
{
    TempDir tmp("qov-aopcm");
    std::string out = tmp.path + "/limited.wav";
    // Room for the header and 10002 bytes: the last sample frame is cut short.
    ProcessResult r = run_process({test_program("engine_pcm_limit"), out, "10070", "48000"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Failed to write to " + out + ": File too large\nError writing audio to device.\n");
    std::string wav = read_file(out);
    ASSERT_EQ(wav.size(), 68u + 10000);
    EXPECT_EQ(le32(wav, 64), 10000u);
    EXPECT_EQ(le32(wav, 4), 10060u);
    EXPECT_EQ(probe(out, "channels,duration_ts"), "channels=2|duration_ts=2500");
    ProcessResult dec = run_process({"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-i", out, "-f", "s16le", "-"});
    EXPECT_EQ(dec.status, 0) << dec.err;
    EXPECT_EQ(dec.out.size(), 10000u);
    EXPECT_EQ(dec.err, "");
}

// Runs in a fresh working folder and goes back afterwards.
struct InFolder {
    TempDir tmp{"qov-aopcm"};
    std::string old;
    InFolder()
    {
        char buf[4096];
        old = getcwd(buf, sizeof(buf)) ? buf : ".";
        EXPECT_EQ(chdir(tmp.path.c_str()), 0);
    }
    ~InFolder() { EXPECT_EQ(chdir(old.c_str()), 0); }
};

TEST(AoPcm, DefaultNameNeverReplacesAFile)
{
    InFolder dir;
    {
        AoEnv env;
        ao *ao = ao_init(false, env.global, AoEnv::wakeup_cb, &env, nullptr, 0, 48000, AF_FORMAT_S16, stereo(),
                         nullptr, "pcm");
        ASSERT_TRUE(ao);
        Feeder feed(ao);
        feed.audio_of(AF_FORMAT_S16, 10);
        feed.eof();
        play_out(ao);
        EXPECT_EQ(read_file("audiodump.wav").size(), 68u + 40);
    }
    for (const char *header : {"yes", "no"}) {
        std::string name = std::string("audiodump.") + (header[0] == 'y' ? "wav" : "pcm");
        {
            std::ofstream(name) << "keep me";
        }
        AoEnv env;
        env.set("ao-pcm-waveheader", header);
        qv_chmap map = stereo();
        EXPECT_EQ(ao_init(false, env.global, AoEnv::wakeup_cb, &env, nullptr, 0, 48000, AF_FORMAT_S16, map, nullptr,
                          "pcm"),
                  nullptr);
        EXPECT_TRUE(env.logged("Failed to open " + name + " for writing!\n"));
        EXPECT_EQ(read_file(name), "keep me");
    }
}

}  // namespace
}  // namespace qov_test
