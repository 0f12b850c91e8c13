// Still-picture decoding with FFmpeg's image decoders: the format is told by
// its signature, the one frame is decoded and converted to BGRA, and the
// colour is premultiplied by alpha.
#include "ffmpeg_still_image.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <memory>

namespace qrb::codecs {
namespace {

// Pictures larger than this on either side are refused before decoding.
constexpr int kMaxSide = 16384;

AVCodecID CodecFor(const uint8_t* p, size_t n) {
  auto starts = [&](const char* magic, size_t len, size_t at = 0) {
    return n >= at + len && std::memcmp(p + at, magic, len) == 0;
  };
  if (starts("\x89PNG\r\n\x1a\n", 8)) return AV_CODEC_ID_PNG;
  if (starts("\xff\xd8\xff", 3)) return AV_CODEC_ID_MJPEG;
  if (starts("BM", 2)) return AV_CODEC_ID_BMP;
  if (starts("GIF87a", 6) || starts("GIF89a", 6)) return AV_CODEC_ID_GIF;
  if (starts("II*\0", 4) || starts("MM\0*", 4)) return AV_CODEC_ID_TIFF;
  if (starts("RIFF", 4) && starts("WEBP", 4, 8)) return AV_CODEC_ID_WEBP;
  return AV_CODEC_ID_NONE;
}

struct CodecContextDeleter {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};

// The decoded frame, or null.
std::unique_ptr<AVFrame, FrameDeleter> DecodeOne(AVCodecID id, const uint8_t* bytes, size_t length) {
  const AVCodec* codec = avcodec_find_decoder(id);
  if (!codec || length > size_t(INT32_MAX) - AV_INPUT_BUFFER_PADDING_SIZE) return nullptr;
  std::unique_ptr<AVCodecContext, CodecContextDeleter> ctx(avcodec_alloc_context3(codec));
  if (!ctx) return nullptr;
  ctx->thread_count = 1;
  if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return nullptr;
  std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
  std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
  if (!packet || !frame || av_new_packet(packet.get(), int(length)) < 0) return nullptr;
  std::memcpy(packet->data, bytes, length);
  if (avcodec_send_packet(ctx.get(), packet.get()) < 0) return nullptr;
  avcodec_send_packet(ctx.get(), nullptr);
  if (avcodec_receive_frame(ctx.get(), frame.get()) < 0) return nullptr;
  if (frame->width <= 0 || frame->height <= 0 || frame->width > kMaxSide || frame->height > kMaxSide) return nullptr;
  return frame;
}

bool ToPremultipliedBGRA(const AVFrame* frame, std::vector<uint8_t>& out) {
  const int w = frame->width, h = frame->height;
  SwsContext* sws = sws_getContext(w, h, AVPixelFormat(frame->format), w, h, AV_PIX_FMT_BGRA,
                                   SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
  if (!sws) return false;
  out.assign(size_t(w) * size_t(h) * 4, 0);
  uint8_t* dst[4] = {out.data(), nullptr, nullptr, nullptr};
  int dstStride[4] = {w * 4, 0, 0, 0};
  const int rows = sws_scale(sws, frame->data, frame->linesize, 0, h, dst, dstStride);
  sws_freeContext(sws);
  if (rows != h) return false;
  for (size_t i = 0; i < out.size(); i += 4) {
    const unsigned a = out[i + 3];
    if (a == 255) continue;
    for (int c = 0; c < 3; ++c) out[i + c] = uint8_t((out[i + c] * a + 127) / 255);
  }
  return true;
}

}  // namespace

bool DecodeStillImage(const uint8_t* bytes, size_t length, StillImage* out) {
  const AVCodecID id = CodecFor(bytes, length);
  if (id == AV_CODEC_ID_NONE) return false;
  // Undecodable input is an ordinary answer here, not something to log.
  static const bool quiet = (av_log_set_level(AV_LOG_QUIET), true);
  (void)quiet;
  auto frame = DecodeOne(id, bytes, length);
  if (!frame || !ToPremultipliedBGRA(frame.get(), out->bgra)) return false;
  out->width = uint32_t(frame->width);
  out->height = uint32_t(frame->height);
  return true;
}

}  // namespace qrb::codecs
