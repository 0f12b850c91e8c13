// Decompression sessions decoding H.264 and HEVC clips made by ffmpeg (with
// B-frames, so decode order is not presentation order): pictures against
// ffmpeg's own decode, the order and timing of the callbacks, the test
// controls' failures, invalidation and the formats a session refuses.
#include <VideoToolbox/VideoToolbox.h>
#include <gtest/gtest.h>
#include <qrb_test/ffmpeg.h>
#include <qrb_test/temp_dir.h>
#include <sim/videotoolbox.h>

#include <CoreVideo/CVPixelBufferIOSurface.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

struct Clip {
  const char* name;
  const char* encoder_args;  // ffmpeg arguments after the source
  const char* pix_fmt;       // of the reference decode
  CMVideoCodecType codec;
  OSType format;              // the pixel buffers' format
  const CFStringRef* matrix;  // the matrix attached, null for none
};

void PrintTo(const Clip& clip, std::ostream* os) { *os << clip.name; }

struct Packet {
  std::vector<uint8_t> data;
  int64_t pts = 0, duration = 0;
};

struct Stream {
  std::vector<uint8_t> record;
  int width = 0, height = 0;
  AVRational time_base{};
  std::vector<Packet> packets;        // decode order
  std::vector<std::string> reference;  // ffmpeg's pictures, presentation order
};

constexpr int kFrames = 24;

bool Ffmpeg(const std::string& args) { return qrb_test::ffmpeg_line(args).status == 0; }

// The clip made, demuxed, and decoded by ffmpeg into planar pictures.
Stream MakeStream(const qrb_test::TempDir& dir, const Clip& clip) {
  Stream s;
  std::string file = dir / (std::string(clip.name) + ".mp4"), raw = dir / (std::string(clip.name) + ".yuv");
  std::string src = "-f lavfi -i testsrc2=size=176x112:rate=25 -frames:v " + std::to_string(kFrames) + " ";
  if (!Ffmpeg(src + clip.encoder_args + " " + file) ||
      !Ffmpeg("-i " + file + " -f rawvideo -pix_fmt " + clip.pix_fmt + " " + raw))
    return s;
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, file.c_str(), nullptr, nullptr) < 0) return s;
  avformat_find_stream_info(fmt, nullptr);
  AVCodecParameters* par = fmt->streams[0]->codecpar;
  s.record.assign(par->extradata, par->extradata + par->extradata_size);
  s.width = par->width;
  s.height = par->height;
  s.time_base = fmt->streams[0]->time_base;
  AVPacket* pkt = av_packet_alloc();
  while (av_read_frame(fmt, pkt) >= 0) {
    s.packets.push_back(Packet{.data = std::vector<uint8_t>(pkt->data, pkt->data + pkt->size),
                               .pts = pkt->pts,
                               .duration = pkt->duration});
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  avformat_close_input(&fmt);
  std::ifstream in(raw, std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t sample = std::string(clip.pix_fmt) == "yuv420p" ? 1 : 2;
  size_t frame_size = static_cast<size_t>(s.width) * s.height * 3 / 2 * sample;
  for (size_t at = 0; at + frame_size <= all.size(); at += frame_size) s.reference.push_back(all.substr(at, frame_size));
  return s;
}

CMFormatDescriptionRef MakeFormat(const Stream& s, CMVideoCodecType codec) {
  CFDataRef record = CFDataCreate(nullptr, s.record.data(), static_cast<CFIndex>(s.record.size()));
  const void* atom_keys[] = {codec == kCMVideoCodecType_H264 ? CFSTR("avcC") : CFSTR("hvcC")};
  const void* atom_values[] = {record};
  CFDictionaryRef atoms = CFDictionaryCreate(nullptr, atom_keys, atom_values, 1, &kCFTypeDictionaryKeyCallBacks,
                                             &kCFTypeDictionaryValueCallBacks);
  const void* keys[] = {kCMFormatDescriptionExtension_SampleDescriptionExtensionAtoms};
  const void* values[] = {atoms};
  CFDictionaryRef ext =
      CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  CMFormatDescriptionRef desc = nullptr;
  EXPECT_EQ(CMVideoFormatDescriptionCreate(nullptr, codec, s.width, s.height, ext, &desc), noErr);
  CFRelease(ext);
  CFRelease(atoms);
  CFRelease(record);
  return desc;
}

CMSampleBufferRef MakeSample(const Stream& s, const Packet& p, CMFormatDescriptionRef desc) {
  CMBlockBufferRef block = nullptr;
  EXPECT_EQ(CMBlockBufferCreateWithMemoryBlock(nullptr, const_cast<uint8_t*>(p.data.data()), p.data.size(), nullptr,
                                               nullptr, 0, p.data.size(), 0, &block),
            kCMBlockBufferNoErr);
  CMSampleTimingInfo timing{.duration = CMTimeMake(p.duration * s.time_base.num, s.time_base.den),
                            .presentationTimeStamp = CMTimeMake(p.pts * s.time_base.num, s.time_base.den),
                            .decodeTimeStamp = kCMTimeInvalid};
  size_t size = p.data.size();
  CMSampleBufferRef sample = nullptr;
  EXPECT_EQ(CMSampleBufferCreate(nullptr, block, true, nullptr, nullptr, desc, 1, 1, &timing, 1, &size, &sample),
            noErr);
  CFRelease(block);
  return sample;
}

struct Output {
  intptr_t frame;
  OSStatus status;
  VTDecodeInfoFlags flags;
  CVPixelBufferRef image;  // retained
  CMTime pts, duration;
  std::thread::id thread;
};

class Collector {
 public:
  ~Collector() {
    for (Output& o : outputs_)
      if (o.image) CVPixelBufferRelease(o.image);
  }
  static void Callback(void* refcon, void* frame, OSStatus status, VTDecodeInfoFlags flags, CVImageBufferRef image,
                       CMTime pts, CMTime duration) {
    auto* self = static_cast<Collector*>(refcon);
    if (image) CVPixelBufferRetain(image);
    std::lock_guard lock(self->mutex_);
    self->outputs_.push_back(Output{.frame = reinterpret_cast<intptr_t>(frame),
                                    .status = status,
                                    .flags = flags,
                                    .image = image,
                                    .pts = pts,
                                    .duration = duration,
                                    .thread = std::this_thread::get_id()});
  }
  VTDecompressionOutputCallbackRecord record() { return {&Callback, this}; }
  std::vector<Output> outputs() {
    std::lock_guard lock(mutex_);
    return outputs_;
  }

 private:
  std::mutex mutex_;
  std::vector<Output> outputs_;
};

// The planar picture in the pixel buffer, as ffmpeg's rawvideo writes it.
std::string Planar(CVPixelBufferRef image) {
  CVPixelBufferLockBaseAddress(image, kCVPixelBufferLock_ReadOnly);
  bool ten = CVPixelBufferGetPixelFormatType(image) == kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange;
  int w = static_cast<int>(CVPixelBufferGetWidth(image)), h = static_cast<int>(CVPixelBufferGetHeight(image));
  auto* y = static_cast<const uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(image, 0));
  auto* uv = static_cast<const uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(image, 1));
  size_t ys = CVPixelBufferGetBytesPerRowOfPlane(image, 0), uvs = CVPixelBufferGetBytesPerRowOfPlane(image, 1);
  std::string out;
  auto put = [&](unsigned v) {
    if (ten) {
      out.push_back(static_cast<char>(v & 0xFF));
      out.push_back(static_cast<char>(v >> 8));
    } else {
      out.push_back(static_cast<char>(v));
    }
  };
  auto sample = [&](const uint8_t* row, int i) -> unsigned {
    return ten ? reinterpret_cast<const uint16_t*>(row)[i] >> 6 : row[i];
  };
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x) put(sample(y + r * ys, x));
  for (int c = 0; c < 2; ++c)
    for (int r = 0; r < h / 2; ++r)
      for (int x = 0; x < w / 2; ++x) put(sample(uv + r * uvs, 2 * x + c));
  CVPixelBufferUnlockBaseAddress(image, kCVPixelBufferLock_ReadOnly);
  return out;
}

const Clip kClips[] = {
    {"h264", "-vf setsar=4/3 -c:v libx264 -bf 2 -g 12 -pix_fmt yuv420p -colorspace bt709", "yuv420p",
     kCMVideoCodecType_H264, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &kCVImageBufferYCbCrMatrix_ITU_R_709_2},
    {"hevc", "-c:v libx265 -x265-params bframes=2:keyint=12:log-level=none -pix_fmt yuv420p", "yuv420p",
     kCMVideoCodecType_HEVC, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, nullptr},
    {"hevc10", "-c:v libx265 -x265-params bframes=2:keyint=12:log-level=none -pix_fmt yuv420p10le", "yuv420p10le",
     kCMVideoCodecType_HEVC, kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange, nullptr},
};

class DecodeClips : public ::testing::TestWithParam<Clip> {
 protected:
  void SetUp() override {
    qrb_vt_reset();
    stream_ = MakeStream(dir_, GetParam());
    ASSERT_EQ(stream_.packets.size(), size_t{kFrames});
    ASSERT_EQ(stream_.reference.size(), size_t{kFrames});
    format_ = MakeFormat(stream_, GetParam().codec);
    ASSERT_NE(format_, nullptr);
  }
  void TearDown() override {
    if (format_) CFRelease(format_);
    qrb_vt_reset();
  }

  VTDecompressionSessionRef Create(Collector* c, CFDictionaryRef destination = nullptr) {
    VTDecompressionOutputCallbackRecord cb = c->record();
    VTDecompressionSessionRef s = nullptr;
    EXPECT_EQ(VTDecompressionSessionCreate(nullptr, format_, nullptr, destination, &cb, &s), noErr);
    return s;
  }
  // Every packet, in decode order; the sample's index is its frame reference.
  void DecodeAll(VTDecompressionSessionRef s, VTDecodeFrameFlags flags) {
    for (size_t i = 0; i < stream_.packets.size(); ++i) {
      CMSampleBufferRef sample = MakeSample(stream_, stream_.packets[i], format_);
      VTDecodeInfoFlags info = 0;
      EXPECT_EQ(VTDecompressionSessionDecodeFrame(s, sample, flags, reinterpret_cast<void*>(i), &info), noErr);
      EXPECT_EQ(info & kVTDecodeInfo_Asynchronous, flags & kVTDecodeFrame_EnableAsynchronousDecompression ? 1u : 0u);
      CFRelease(sample);
    }
  }
  // The presentation rank of packet `i`.
  size_t Rank(size_t i) const {
    size_t rank = 0;
    for (const Packet& p : stream_.packets) rank += p.pts < stream_.packets[i].pts;
    return rank;
  }
  CMTime PtsOf(size_t i) const {
    return CMTimeMake(stream_.packets[i].pts * stream_.time_base.num, stream_.time_base.den);
  }

  qrb_test::TempDir dir_{"qrb-vt-decode"};
  Stream stream_;
  CMFormatDescriptionRef format_ = nullptr;
};

TEST_P(DecodeClips, AsynchronousTemporalDecodingGivesFfmpegsPicturesInPresentationOrder) {
  Collector c;
  VTDecompressionSessionRef s = Create(&c);
  ASSERT_NE(s, nullptr);
  DecodeAll(s, kVTDecodeFrame_EnableAsynchronousDecompression | kVTDecodeFrame_EnableTemporalProcessing);
  ASSERT_EQ(VTDecompressionSessionWaitForAsynchronousFrames(s), noErr);
  std::vector<Output> out = c.outputs();
  ASSERT_EQ(out.size(), size_t{kFrames});
  std::set<intptr_t> seen;
  for (size_t k = 0; k < out.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(out[k].status, noErr);
    EXPECT_TRUE(out[k].flags & kVTDecodeInfo_Asynchronous);
    EXPECT_NE(out[k].thread, std::this_thread::get_id());
    EXPECT_TRUE(seen.insert(out[k].frame).second);
    ASSERT_NE(out[k].image, nullptr);
    EXPECT_EQ(Rank(static_cast<size_t>(out[k].frame)), k);  // presentation order
    EXPECT_EQ(CMTimeCompare(out[k].pts, PtsOf(static_cast<size_t>(out[k].frame))), 0);
    EXPECT_EQ(CVPixelBufferGetPixelFormatType(out[k].image), GetParam().format);
    EXPECT_NE(CVPixelBufferGetIOSurface(out[k].image), nullptr);
    EXPECT_TRUE(Planar(out[k].image) == stream_.reference[k]);
    // The stream's description is attached.
    CFTypeRef matrix = CVBufferGetAttachment(out[k].image, kCVImageBufferYCbCrMatrixKey, nullptr);
    if (GetParam().matrix) {
      EXPECT_TRUE(matrix && CFEqual(matrix, *GetParam().matrix));
      auto aspect = static_cast<CFDictionaryRef>(
          CVBufferGetAttachment(out[k].image, kCVImageBufferPixelAspectRatioKey, nullptr));
      ASSERT_NE(aspect, nullptr);
      int32_t h = 0, v = 0;
      CFNumberGetValue(static_cast<CFNumberRef>(
                           CFDictionaryGetValue(aspect, kCVImageBufferPixelAspectRatioHorizontalSpacingKey)),
                       kCFNumberSInt32Type, &h);
      CFNumberGetValue(static_cast<CFNumberRef>(
                           CFDictionaryGetValue(aspect, kCVImageBufferPixelAspectRatioVerticalSpacingKey)),
                       kCFNumberSInt32Type, &v);
      EXPECT_EQ(h * 3, v * 4);
    } else {
      EXPECT_EQ(matrix, nullptr);
    }
  }
  VTDecompressionSessionInvalidate(s);
  CFRelease(s);
  EXPECT_EQ(qrb_vt_live_decompression_session_count(), 0u);
}

TEST_P(DecodeClips, SynchronousDecodingWithoutTemporalProcessingKeepsDecodeOrder) {
  Collector c;
  VTDecompressionSessionRef s = Create(&c);
  ASSERT_NE(s, nullptr);
  DecodeAll(s, 0);
  // Decode order holds pictures back until their predecessors are out; the
  // last ones come with the delayed frames.
  EXPECT_LT(c.outputs().size(), size_t{kFrames});
  ASSERT_EQ(VTDecompressionSessionFinishDelayedFrames(s), noErr);
  std::vector<Output> out = c.outputs();
  ASSERT_EQ(out.size(), size_t{kFrames});
  for (size_t k = 0; k < out.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(out[k].frame, static_cast<intptr_t>(k));
    EXPECT_EQ(out[k].status, noErr);
    EXPECT_FALSE(out[k].flags & kVTDecodeInfo_Asynchronous);
    ASSERT_NE(out[k].image, nullptr);
    EXPECT_TRUE(Planar(out[k].image) == stream_.reference[Rank(k)]);
  }
  VTDecompressionSessionInvalidate(s);
  CFRelease(s);
}

TEST_P(DecodeClips, InjectedFailuresReachTheCallbacks) {
  struct Case {
    const char* what;
    void (*inject)();
    OSStatus status;
  };
  const Case cases[] = {
      {"decode errors", [] { qrb_vt_fail_next_decoded_pictures(3, kVTVideoDecoderBadDataErr); },
       kVTVideoDecoderBadDataErr},
      {"allocation failures", [] { qrb_vt_fail_next_pixel_buffer_allocations(3); }, kVTAllocationFailedErr},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    Collector c;
    VTDecompressionSessionRef s = Create(&c);
    ASSERT_NE(s, nullptr);
    t.inject();
    DecodeAll(s, kVTDecodeFrame_EnableAsynchronousDecompression | kVTDecodeFrame_EnableTemporalProcessing);
    ASSERT_EQ(VTDecompressionSessionWaitForAsynchronousFrames(s), noErr);
    std::vector<Output> out = c.outputs();
    ASSERT_EQ(out.size(), size_t{kFrames});
    for (size_t k = 0; k < out.size(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(out[k].status, k < 3 ? t.status : noErr);
      EXPECT_EQ(out[k].image == nullptr, k < 3);
      if (out[k].image) {
        EXPECT_TRUE(Planar(out[k].image) == stream_.reference[k]);
      }
    }
    CFRelease(s);
  }
}

TEST_P(DecodeClips, FramesNotToBeOutputAndFormatsNotOfferedGiveNoImage) {
  Collector c;
  VTDecompressionSessionRef s = Create(&c);
  ASSERT_NE(s, nullptr);
  CMSampleBufferRef first = MakeSample(stream_, stream_.packets[0], format_);
  EXPECT_EQ(VTDecompressionSessionDecodeFrame(s, first, kVTDecodeFrame_DoNotOutputFrame, nullptr, nullptr), noErr);
  CFRelease(first);
  ASSERT_EQ(VTDecompressionSessionFinishDelayedFrames(s), noErr);
  std::vector<Output> out = c.outputs();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].status, noErr);
  EXPECT_TRUE(out[0].flags & kVTDecodeInfo_FrameDropped);
  EXPECT_EQ(out[0].image, nullptr);
  CFRelease(s);

  // Only the other depth's format is offered: the picture cannot be given.
  int32_t other = GetParam().format == kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange
                      ? kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange
                      : kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange;
  CFNumberRef n = CFNumberCreate(nullptr, kCFNumberSInt32Type, &other);
  const void* keys[] = {kCVPixelBufferPixelFormatTypeKey};
  const void* values[] = {n};
  CFDictionaryRef dest =
      CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  Collector refused;
  s = Create(&refused, dest);
  CFRelease(dest);
  CFRelease(n);
  ASSERT_NE(s, nullptr);
  DecodeAll(s, 0);
  ASSERT_EQ(VTDecompressionSessionWaitForAsynchronousFrames(s), noErr);
  out = refused.outputs();
  ASSERT_EQ(out.size(), size_t{kFrames});
  for (const Output& o : out) {
    EXPECT_EQ(o.status, kVTPixelTransferNotSupportedErr);
    EXPECT_EQ(o.image, nullptr);
  }
  CFRelease(s);
}

TEST_P(DecodeClips, InvalidationReportsPendingFramesAndEndsTheSession) {
  Collector c;
  VTDecompressionSessionRef s = Create(&c);
  ASSERT_NE(s, nullptr);
  DecodeAll(s, kVTDecodeFrame_EnableAsynchronousDecompression | kVTDecodeFrame_EnableTemporalProcessing);
  VTDecompressionSessionInvalidate(s);
  std::vector<Output> out = c.outputs();
  ASSERT_EQ(out.size(), size_t{kFrames});  // every frame reported before Invalidate returned
  size_t invalid = 0;
  for (const Output& o : out) {
    if (o.status == kVTInvalidSessionErr) {
      ++invalid;
      EXPECT_TRUE(o.flags & kVTDecodeInfo_FrameDropped);
      EXPECT_EQ(o.image, nullptr);
    } else {
      EXPECT_EQ(o.status, noErr);
    }
  }
  // The decoder's delay holds frames back, and those are never decoded.
  EXPECT_GT(invalid, 0u);
  CMSampleBufferRef sample = MakeSample(stream_, stream_.packets[0], format_);
  EXPECT_EQ(VTDecompressionSessionDecodeFrame(s, sample, 0, nullptr, nullptr), kVTInvalidSessionErr);
  EXPECT_EQ(VTDecompressionSessionWaitForAsynchronousFrames(s), kVTInvalidSessionErr);
  EXPECT_EQ(VTDecompressionSessionFinishDelayedFrames(s), kVTInvalidSessionErr);
  EXPECT_FALSE(VTDecompressionSessionCanAcceptFormatDescription(s, format_));
  CFRelease(sample);
  EXPECT_EQ(c.outputs().size(), size_t{kFrames});
  CFRelease(s);
  EXPECT_EQ(qrb_vt_live_decompression_session_count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Codecs, DecodeClips, ::testing::ValuesIn(kClips),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DecompressionSession, ColourCodePointsAndAttachmentValuesMatch) {
  struct Case {
    const char* what;
    int (*code_for)(CFStringRef);
    CFStringRef (*value_for)(int);
    int code;
    const CFStringRef* value;
  };
  const Case cases[] = {
      {"BT.709 primaries", CVColorPrimariesGetIntegerCodePointForString, CVColorPrimariesGetStringForIntegerCodePoint,
       1, &kCVImageBufferColorPrimaries_ITU_R_709_2},
      {"BT.2020 primaries", CVColorPrimariesGetIntegerCodePointForString,
       CVColorPrimariesGetStringForIntegerCodePoint, 9, &kCVImageBufferColorPrimaries_ITU_R_2020},
      {"PQ", CVTransferFunctionGetIntegerCodePointForString, CVTransferFunctionGetStringForIntegerCodePoint, 16,
       &kCVImageBufferTransferFunction_SMPTE_ST_2084_PQ},
      {"HLG", CVTransferFunctionGetIntegerCodePointForString, CVTransferFunctionGetStringForIntegerCodePoint, 18,
       &kCVImageBufferTransferFunction_ITU_R_2100_HLG},
      {"BT.601 matrix", CVYCbCrMatrixGetIntegerCodePointForString, CVYCbCrMatrixGetStringForIntegerCodePoint, 6,
       &kCVImageBufferYCbCrMatrix_ITU_R_601_4},
      {"BT.2020 matrix", CVYCbCrMatrixGetIntegerCodePointForString, CVYCbCrMatrixGetStringForIntegerCodePoint, 9,
       &kCVImageBufferYCbCrMatrix_ITU_R_2020},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(CFEqual(c.value_for(c.code), *c.value));
    EXPECT_EQ(c.code_for(*c.value), c.code);
    EXPECT_EQ(c.value_for(2), nullptr);  // unspecified
    EXPECT_EQ(c.code_for(nullptr), 2);
  }
}

TEST(DecompressionSession, RefusesWhatItCannotDecode) {
  qrb_test::TempDir dir("qrb-vt-refuse");
  Collector c;
  VTDecompressionOutputCallbackRecord cb = c.record();
  // High 4:4:4: no bi-planar 4:2:0 output.
  Stream yuv444 = MakeStream(dir, {"h264_444", "-c:v libx264 -pix_fmt yuv444p", "yuv444p", kCMVideoCodecType_H264,
                                   kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, nullptr});
  ASSERT_FALSE(yuv444.record.empty());
  CMFormatDescriptionRef format = MakeFormat(yuv444, kCMVideoCodecType_H264);
  VTDecompressionSessionRef s = reinterpret_cast<VTDecompressionSessionRef>(1);
  EXPECT_EQ(VTDecompressionSessionCreate(nullptr, format, nullptr, nullptr, &cb, &s),
            kVTVideoDecoderUnsupportedDataFormatErr);
  EXPECT_EQ(s, nullptr);
  VTDecompressionOutputCallbackRecord none{nullptr, nullptr};
  EXPECT_EQ(VTDecompressionSessionCreate(nullptr, format, nullptr, nullptr, &none, &s), kVTParameterErr);
  EXPECT_EQ(VTDecompressionSessionCreate(nullptr, nullptr, nullptr, nullptr, &cb, &s), kVTParameterErr);
  CFRelease(format);
  // A description without its configuration record cannot be made.
  EXPECT_EQ(CMVideoFormatDescriptionCreate(nullptr, kCMVideoCodecType_HEVC, 64, 64, nullptr, &format),
            kCMFormatDescriptionError_InvalidParameter);
  EXPECT_EQ(qrb_vt_live_decompression_session_count(), 0u);
}

TEST(DecompressionSession, FormatDescriptionFromTheRecordGivesItsParameterSets) {
  qrb_test::TempDir dir("qrb-vt-record");
  Stream s = MakeStream(dir, kClips[0]);
  ASSERT_FALSE(s.record.empty());
  CMFormatDescriptionRef format = MakeFormat(s, kCMVideoCodecType_H264);
  ASSERT_NE(format, nullptr);
  EXPECT_EQ(CMVideoFormatDescriptionGetDimensions(format).width, 176);
  const uint8_t* sps = nullptr;
  size_t size = 0, count = 0;
  int length = 0;
  ASSERT_EQ(CMVideoFormatDescriptionGetH264ParameterSetAtIndex(format, 0, &sps, &size, &count, &length), noErr);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(length, 4);
  EXPECT_EQ(sps[0] & 0x1F, 7);
  // The same sets give a description whose record a session accepts as equal.
  const uint8_t* pps = nullptr;
  size_t pps_size = 0;
  ASSERT_EQ(CMVideoFormatDescriptionGetH264ParameterSetAtIndex(format, 1, &pps, &pps_size, nullptr, nullptr), noErr);
  const uint8_t* sets[] = {sps, pps};
  const size_t sizes[] = {size, pps_size};
  CMFormatDescriptionRef rebuilt = nullptr;
  ASSERT_EQ(CMVideoFormatDescriptionCreateFromH264ParameterSets(nullptr, 2, sets, sizes, 4, &rebuilt), noErr);
  Collector c;
  VTDecompressionOutputCallbackRecord cb = c.record();
  VTDecompressionSessionRef session = nullptr;
  ASSERT_EQ(VTDecompressionSessionCreate(nullptr, rebuilt, nullptr, nullptr, &cb, &session), noErr);
  EXPECT_TRUE(VTDecompressionSessionCanAcceptFormatDescription(session, rebuilt));
  CFRelease(session);
  CFRelease(rebuilt);
  CFRelease(format);
}

}  // namespace
