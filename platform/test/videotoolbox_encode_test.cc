// Compression sessions encoding a moving test pattern at 640x360 with H.264
// and HEVC: the samples, their timing and key frames, the format description's
// parameter sets and configuration record, checked with ffprobe on the Annex B
// stream and by decoding the samples with libavcodec given only the record.
#include <qrb_test/temp_dir.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "vt_test_support.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

using vt_test::Output;

constexpr int kWidth = 640, kHeight = 360, kFrames = 60, kKeyInterval = 20;
constexpr int64_t kOriginUs = 5000000;
const std::set<int> kForced = {7, 33};

int64_t PtsUs(int i) { return kOriginUs + (i * 1000000LL + 15) / 30; }

struct Case {
  CMVideoCodecType codec;
  const char* name;
  const char* format;  // ffprobe's input format
  const char* atom;
  AVCodecID decoder;
  const char* profile;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class EncodeTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override { qrb_vt_reset(); }
};

// Splits length-prefixed data into NAL units; fails on a bad length.
std::vector<std::vector<uint8_t>> Units(const std::vector<uint8_t>& data) {
  std::vector<std::vector<uint8_t>> units;
  size_t i = 0;
  while (i + 4 <= data.size()) {
    size_t n = size_t(data[i]) << 24 | size_t(data[i + 1]) << 16 | size_t(data[i + 2]) << 8 | data[i + 3];
    EXPECT_GT(n, 0u);
    EXPECT_LE(i + 4 + n, data.size());
    if (n == 0 || i + 4 + n > data.size()) return {};
    units.emplace_back(data.begin() + i + 4, data.begin() + i + 4 + n);
    i += 4 + n;
  }
  EXPECT_EQ(i, data.size()) << "length prefixes do not cover the sample";
  return units;
}

std::vector<std::vector<uint8_t>> ParameterSets(CMFormatDescriptionRef desc, CMVideoCodecType codec) {
  auto get = codec == kCMVideoCodecType_H264 ? CMVideoFormatDescriptionGetH264ParameterSetAtIndex
                                             : CMVideoFormatDescriptionGetHEVCParameterSetAtIndex;
  size_t count = 0;
  int header = 0;
  EXPECT_EQ(get(desc, 0, nullptr, nullptr, &count, &header), noErr);
  EXPECT_EQ(header, 4);
  std::vector<std::vector<uint8_t>> sets;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* p = nullptr;
    size_t size = 0;
    EXPECT_EQ(get(desc, i, &p, &size, nullptr, nullptr), noErr);
    sets.emplace_back(p, p + size);
  }
  EXPECT_NE(get(desc, count, &std::vector<const uint8_t*>(1)[0], nullptr, nullptr, nullptr), noErr);
  return sets;
}

std::string AnnexB(const std::vector<Output>& outputs, const std::vector<std::vector<uint8_t>>& sets) {
  std::string stream;
  auto put = [&](const std::vector<uint8_t>& nal) {
    stream.append("\0\0\0\1", 4);
    stream.append(reinterpret_cast<const char*>(nal.data()), nal.size());
  };
  for (const Output& o : outputs) {
    if (o.key)
      for (const auto& s : sets) put(s);
    for (const auto& nal : Units(o.data)) put(nal);
  }
  return stream;
}

std::vector<uint8_t> Record(CMFormatDescriptionRef desc, const char* atom) {
  auto atoms = static_cast<CFDictionaryRef>(
      CMFormatDescriptionGetExtension(desc, kCMFormatDescriptionExtension_SampleDescriptionExtensionAtoms));
  if (!atoms) return {};
  CFStringRef key = CFStringCreateWithCString(nullptr, atom, kCFStringEncodingUTF8);
  auto data = static_cast<CFDataRef>(CFDictionaryGetValue(atoms, key));
  CFRelease(key);
  if (!data) return {};
  return {CFDataGetBytePtr(data), CFDataGetBytePtr(data) + CFDataGetLength(data)};
}

// Mean differences of a decoded frame from the pattern.
struct FrameError {
  double luma = 0, chroma = 0;
};

// Decodes the samples with only the configuration record as extradata and
// answers the mean luma and chroma differences from the pattern, per frame:
// the session's NV12 pictures reach the encoder plane by plane as they are.
// `pattern` gives the pattern frame each decoded frame shows.
std::vector<FrameError> DecodeWithRecord(AVCodecID id, const std::vector<uint8_t>& record,
                                         const std::vector<Output>& outputs,
                                         std::vector<std::vector<uint8_t>>* lumas = nullptr,
                                         int (*pattern)(int) = [](int i) { return i; }) {
  std::vector<FrameError> errors;
  const AVCodec* codec = avcodec_find_decoder(id);
  AVCodecContext* c = avcodec_alloc_context3(codec);
  c->extradata = static_cast<uint8_t*>(av_mallocz(record.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  std::copy(record.begin(), record.end(), c->extradata);
  c->extradata_size = static_cast<int>(record.size());
  EXPECT_EQ(avcodec_open2(c, codec, nullptr), 0);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  auto receive = [&] {
    while (avcodec_receive_frame(c, frame) == 0) {
      EXPECT_EQ(frame->width, kWidth);
      EXPECT_EQ(frame->height, kHeight);
      int index = pattern(static_cast<int>(errors.size()));
      if (lumas) {
        lumas->emplace_back();
        for (int y = 0; y < kHeight; ++y)
          lumas->back().insert(lumas->back().end(), frame->data[0] + y * frame->linesize[0],
                               frame->data[0] + y * frame->linesize[0] + kWidth);
      }
      double sum = 0, chroma = 0;
      for (int y = 0; y < kHeight; y += 3)
        for (int x = 0; x < kWidth; x += 3)
          sum += std::abs(frame->data[0][y * frame->linesize[0] + x] - vt_test::PatternLuma(x, y, index));
      for (int y = 0; y < kHeight / 2; ++y) {
        for (int x = 0; x < kWidth / 2; ++x) {
          chroma += std::abs(frame->data[1][y * frame->linesize[1] + x] - vt_test::PatternCb(x, kWidth)) +
                    std::abs(frame->data[2][y * frame->linesize[2] + x] - vt_test::PatternCr(y, kHeight));
        }
      }
      errors.push_back(FrameError{.luma = sum / ((kHeight / 3) * (kWidth / 3)),
                                  .chroma = chroma / (kHeight / 2 * kWidth / 2 * 2)});
    }
  };
  for (const Output& o : outputs) {
    av_new_packet(packet, static_cast<int>(o.data.size()));
    std::copy(o.data.begin(), o.data.end(), packet->data);
    EXPECT_EQ(avcodec_send_packet(c, packet), 0);
    av_packet_unref(packet);
    receive();
  }
  avcodec_send_packet(c, nullptr);
  receive();
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&c);
  return errors;
}

TEST_P(EncodeTest, SixtyFramesDecodeWithTheirTimingKeyFramesAndRecord) {
  const Case& k = GetParam();
  vt_test::Collector collector;
  VTCompressionSessionRef s = vt_test::MakeSession(k.codec, kWidth, kHeight, 30, kKeyInterval, &collector);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(VTCompressionSessionPrepareToEncodeFrames(s), noErr);
  for (int i = 0; i < kFrames; ++i) {
    CMTime pts = CMTimeMake(PtsUs(i), 1000000), duration = CMTimeMake(PtsUs(i + 1) - PtsUs(i), 1000000);
    ASSERT_EQ(vt_test::Encode(s, i, pts, duration, kForced.count(i) > 0), noErr);
  }
  ASSERT_EQ(VTCompressionSessionCompleteFrames(s, kCMTimeInvalid), noErr);
  std::vector<Output>& outputs = collector.outputs();
  ASSERT_EQ(outputs.size(), size_t(kFrames));

  // One callback per frame, in order, on the session's thread, timed as submitted;
  // key frames on frame 0, on request, and kKeyInterval frames after the last one.
  std::set<int> keys;
  for (int i = 0; i < kFrames; ++i) {
    const Output& o = outputs[i];
    EXPECT_EQ(o.frame, i);
    EXPECT_EQ(o.status, noErr);
    EXPECT_EQ(o.flags, 0u);
    EXPECT_NE(o.thread, std::this_thread::get_id());
    EXPECT_EQ(o.pts.value, PtsUs(i));
    EXPECT_EQ(o.pts.timescale, 1000000);
    EXPECT_EQ(o.duration.value, PtsUs(i + 1) - PtsUs(i));
    EXPECT_EQ(o.format, outputs[0].format);
    if (o.key) keys.insert(i);
  }
  EXPECT_EQ(keys, (std::set<int>{0, 7, 27, 33, 53}));

  CMFormatDescriptionRef desc = outputs[0].format;
  ASSERT_NE(desc, nullptr);
  EXPECT_EQ(CMFormatDescriptionGetMediaSubType(desc), k.codec);
  CMVideoDimensions dims = CMVideoFormatDescriptionGetDimensions(desc);
  EXPECT_EQ(dims.width, kWidth);
  EXPECT_EQ(dims.height, kHeight);
  auto sets = ParameterSets(desc, k.codec);
  // H.264: the SPS, the encoder's PPS and the one of repeated pictures' frames.
  ASSERT_EQ(sets.size(), 3u);
  std::vector<uint8_t> record = Record(desc, k.atom);
  ASSERT_GT(record.size(), 6u);

  // ffprobe on the Annex B form: frames, size, key frames, profile, level, colour.
  qrb_test::TempDir dir("qrb-vt-encode");
  std::string file = dir.write(std::string("out.") + k.name, AnnexB(outputs, sets));
  std::string frames = vt_test::Run("ffprobe -v error -f " + std::string(k.format) + " -i " + file +
                                    " -show_entries frame=key_frame,width,height -of compact=p=0");
  int count = 0;
  std::set<int> probed_keys;
  for (size_t at = 0, end; (end = frames.find('\n', at)) != std::string::npos; at = end + 1) {
    std::string line = frames.substr(at, end - at);
    if (line.find("key_frame=") == std::string::npos) continue;  // ffprobe's side-data lines
    EXPECT_NE(line.find("width=640|height=360"), std::string::npos) << line;
    if (line.find("key_frame=1") != std::string::npos) probed_keys.insert(count);
    ++count;
  }
  EXPECT_EQ(count, kFrames);
  EXPECT_EQ(probed_keys, keys);
  std::string stream = vt_test::Run("ffprobe -v error -f " + std::string(k.format) + " -i " + file +
                                    " -show_entries stream=profile,level,pix_fmt,color_range,color_space,"
                                    "color_primaries -of compact=p=0");
  EXPECT_NE(stream.find(std::string("profile=") + k.profile + "|"), std::string::npos) << stream;
  EXPECT_NE(stream.find("pix_fmt=yuv420p|"), std::string::npos) << stream;
  EXPECT_NE(stream.find("color_range=tv|color_space=bt709"), std::string::npos) << stream;
  EXPECT_NE(stream.find("color_primaries=bt709"), std::string::npos) << stream;
  // The record's level is the stream's level (avcC byte 3, hvcC byte 12).
  int level = k.codec == kCMVideoCodecType_H264 ? record[3] : record[12];
  EXPECT_NE(stream.find("level=" + std::to_string(level) + "|"), std::string::npos) << stream;

  // Decoding with the record alone parses it and the 4-byte lengths it announces.
  std::vector<FrameError> errors = DecodeWithRecord(k.decoder, record, outputs);
  ASSERT_EQ(errors.size(), size_t(kFrames));
  for (int i = 0; i < kFrames; ++i) {
    EXPECT_LT(errors[i].luma, 6.0) << "frame " << i;
    EXPECT_LT(errors[i].chroma, 1.0) << "frame " << i;
  }

  VTCompressionSessionInvalidate(s);
  CFRelease(s);
}

// Frames 5 to 29 show the same picture (pattern 5); the others their own.
int RepeatingPattern(int i) { return i >= 5 && i < 30 ? 5 : i; }

// A real-time H.264 session given the same picture again and again: still
// one frame out per frame in, timed as submitted, key frames where asked and
// at the interval counted over every frame, and each repeat decodes to
// exactly the frame before it (the encoder spends no more on it).
TEST(EncodeRepeats, RepeatedPicturesDecodeToThePreviousFrameAndKeepTheKeyInterval) {
  qrb_vt_reset();
  constexpr int kCount = 40, kForcedKey = 12;
  vt_test::Collector collector;
  VTCompressionSessionRef s = vt_test::MakeSession(kCMVideoCodecType_H264, kWidth, kHeight, 30, kKeyInterval, &collector);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(VTCompressionSessionPrepareToEncodeFrames(s), noErr);
  CVPixelBufferRef same = vt_test::PatternFrame(s, 5);
  for (int i = 0; i < kCount; ++i) {
    CVPixelBufferRef pixels = RepeatingPattern(i) == 5 ? CVPixelBufferRetain(same) : vt_test::PatternFrame(s, i);
    CFDictionaryRef props =
        i == kForcedKey ? vt_test::Spec(kVTEncodeFrameOptionKey_ForceKeyFrame, kCFBooleanTrue) : nullptr;
    CMTime pts = CMTimeMake(PtsUs(i), 1000000), duration = CMTimeMake(PtsUs(i + 1) - PtsUs(i), 1000000);
    ASSERT_EQ(VTCompressionSessionEncodeFrame(s, pixels, pts, duration, props,
                                              reinterpret_cast<void*>(static_cast<intptr_t>(i)), nullptr),
              noErr);
    if (props) CFRelease(props);
    CVPixelBufferRelease(pixels);
  }
  CVPixelBufferRelease(same);
  ASSERT_EQ(VTCompressionSessionCompleteFrames(s, kCMTimeInvalid), noErr);
  std::vector<Output>& outputs = collector.outputs();
  ASSERT_EQ(outputs.size(), size_t(kCount));
  std::set<int> keys;
  for (int i = 0; i < kCount; ++i) {
    EXPECT_EQ(outputs[i].frame, i);
    EXPECT_EQ(outputs[i].status, noErr);
    EXPECT_EQ(outputs[i].pts.value, PtsUs(i));
    if (outputs[i].key) keys.insert(i);
  }
  EXPECT_EQ(keys, (std::set<int>{0, kForcedKey, kForcedKey + kKeyInterval}));

  std::vector<std::vector<uint8_t>> lumas;
  std::vector<FrameError> errors =
      DecodeWithRecord(AV_CODEC_ID_H264, Record(outputs[0].format, "avcC"), outputs, &lumas, RepeatingPattern);
  ASSERT_EQ(errors.size(), size_t(kCount));
  for (int i = 0; i < kCount; ++i) {
    EXPECT_LT(errors[i].luma, 6.0) << "frame " << i;
    EXPECT_LT(errors[i].chroma, 1.0) << "frame " << i;
  }
  for (int i = 6; i < 30; ++i)
    if (!keys.count(i)) EXPECT_TRUE(lumas[i] == lumas[i - 1]) << "frame " << i << " differs from the one before";
  VTCompressionSessionInvalidate(s);
  CFRelease(s);
}

// Threads of this process.
int ProcessThreads() {
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)entry;
    ++n;
  }
  return n;
}

// The stand-in for a hardware encoder runs as many threads on 2 cores as on
// 64: while a 1080p real-time session encodes, the process has its own
// thread and the codec library's bounded few more, not one per core. The
// codec library may start and end its threads frame by frame, so the
// highest count seen while encoding is what counts.
TEST_P(EncodeTest, ARealTimeSessionAddsAFewThreadsWhateverTheCoreCount) {
  const Case& k = GetParam();
  int before = ProcessThreads();
  std::atomic<bool> encoding = true;
  std::atomic<int> most = before;
  std::thread watcher([&] {
    while (encoding) {
      most = std::max(most.load(), ProcessThreads());
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  });
  vt_test::Collector collector;
  VTCompressionSessionRef s = vt_test::MakeSession(k.codec, 1920, 1080, 60, 60, &collector);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(VTCompressionSessionPrepareToEncodeFrames(s), noErr);
  for (int i = 0; i < 20; ++i)
    ASSERT_EQ(vt_test::Encode(s, i, CMTimeMake(i, 60), CMTimeMake(1, 60), false), noErr);
  ASSERT_EQ(VTCompressionSessionCompleteFrames(s, kCMTimeInvalid), noErr);
  encoding = false;
  watcher.join();
  EXPECT_EQ(collector.outputs().size(), 20u);
  // The watcher itself is one of them.
  EXPECT_LE(most - before - 1, 12) << std::thread::hardware_concurrency() << " cores";
  VTCompressionSessionInvalidate(s);
  CFRelease(s);
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, EncodeTest,
    ::testing::Values(Case{kCMVideoCodecType_H264, "h264", "h264", "avcC", AV_CODEC_ID_H264, "High"},
                      Case{kCMVideoCodecType_HEVC, "hevc", "hevc", "hvcC", AV_CODEC_ID_HEVC, "Main"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
