#include "ffmpeg_image.h"

#include "ffmpeg_icon.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace qrb::imageio {

namespace {

uint32_t le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t le32(const uint8_t* p) { return le16(p) | le16(p + 2) << 16; }
uint32_t be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t be32(const uint8_t* p) { return be16(p) << 16 | be16(p + 2); }

bool startsWith(const std::vector<uint8_t>& file, const char* magic, size_t length) {
  return file.size() >= length && std::memcmp(file.data(), magic, length) == 0;
}

// Targa has no signature: a version 2 file ends with one, an older one is
// known by a header whose every field holds a value Targa allows.
bool looksLikeTarga(const std::vector<uint8_t>& file) {
  static const char kFooter[] = "TRUEVISION-XFILE.";
  if (file.size() < 18) return false;
  const bool footer = file.size() >= 44 && std::memcmp(file.data() + file.size() - 18, kFooter, 18) == 0;
  const uint8_t* h = file.data();
  const uint32_t mapType = h[1], type = h[2], mapLength = le16(h + 5), mapBits = h[7];
  const uint32_t width = le16(h + 12), height = le16(h + 14), depth = h[16], descriptor = h[17];
  const bool mapped = type == 1 || type == 9, grey = type == 3 || type == 11;
  if (!(type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11)) return false;
  if (width == 0 || height == 0 || (descriptor & 0xc0) != 0) return false;
  if (mapType > 1 || mapped != (mapType == 1)) return false;
  if (mapType == 0 && (mapLength != 0 || mapBits != 0)) return false;
  if (mapType == 1 && mapBits != 15 && mapBits != 16 && mapBits != 24 && mapBits != 32) return false;
  if (grey ? (depth != 8 && depth != 16) : mapped ? depth != 8 : (depth != 15 && depth != 16 && depth != 24 && depth != 32)) {
    return false;
  }
  return footer || file.size() >= 18 + size_t(h[0]) + size_t(mapLength) * ((mapBits + 7) / 8);
}

bool jpeg2000Size(const std::vector<uint8_t>& file, int* width, int* height) {
  if (startsWith(file, "\xff\x4f\xff\x51", 4)) {
    // A bare codestream: the image size less its offset, from the SIZ segment.
    if (file.size() < 24) return false;
    const uint8_t* siz = file.data() + 4;
    *width = int(be32(siz + 4) - be32(siz + 12));
    *height = int(be32(siz + 8) - be32(siz + 16));
    return true;
  }
  // A JP2 file: the image header box inside the header box.
  for (size_t at = 0; at + 16 <= file.size() && at < 4096; ++at) {
    if (std::memcmp(file.data() + at, "ihdr", 4) == 0) {
      *height = int(be32(file.data() + at + 4));
      *width = int(be32(file.data() + at + 8));
      return true;
    }
  }
  return false;
}

struct CodecDeleter {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
  void operator()(AVPacket* p) const { av_packet_free(&p); }
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};

const AVCodec* decoderFor(FfmpegFormat format, bool png) {
  switch (format) {
    case FfmpegFormat::Bmp: return avcodec_find_decoder(AV_CODEC_ID_BMP);
    case FfmpegFormat::Icon: return avcodec_find_decoder(png ? AV_CODEC_ID_PNG : AV_CODEC_ID_BMP);
    case FfmpegFormat::Psd: return avcodec_find_decoder(AV_CODEC_ID_PSD);
    case FfmpegFormat::Dds: return avcodec_find_decoder(AV_CODEC_ID_DDS);
    case FfmpegFormat::Targa: return avcodec_find_decoder(AV_CODEC_ID_TARGA);
    case FfmpegFormat::Jpeg2000: {
      // OpenJPEG reads more of the files seen in practice than FFmpeg's own decoder.
      const AVCodec* openjpeg = avcodec_find_decoder_by_name("libopenjpeg");
      return openjpeg ? openjpeg : avcodec_find_decoder(AV_CODEC_ID_JPEG2000);
    }
    case FfmpegFormat::None: break;
  }
  return nullptr;
}

// The one picture of the file, decoded whole and without errors.
std::unique_ptr<AVFrame, CodecDeleter> decodePicture(const AVCodec* codec, const std::vector<uint8_t>& file) {
  std::unique_ptr<AVCodecContext, CodecDeleter> context(codec ? avcodec_alloc_context3(codec) : nullptr);
  std::unique_ptr<AVPacket, CodecDeleter> packet(av_packet_alloc());
  std::unique_ptr<AVFrame, CodecDeleter> frame(av_frame_alloc());
  if (!context || !packet || !frame || file.size() > size_t(INT32_MAX) - AV_INPUT_BUFFER_PADDING_SIZE) return nullptr;
  context->thread_count = 1;
  context->err_recognition = AV_EF_EXPLODE;
  if (avcodec_open2(context.get(), codec, nullptr) < 0 || av_new_packet(packet.get(), int(file.size())) < 0) {
    return nullptr;
  }
  std::memcpy(packet->data, file.data(), file.size());
  if (avcodec_send_packet(context.get(), packet.get()) < 0) return nullptr;
  avcodec_send_packet(context.get(), nullptr);
  if (avcodec_receive_frame(context.get(), frame.get()) < 0) return nullptr;
  if (frame->decode_error_flags || (frame->flags & AV_FRAME_FLAG_CORRUPT) || frame->width <= 0 || frame->height <= 0) {
    return nullptr;
  }
  return frame;
}

struct Target {
  AVPixelFormat format;
  int bands;
  bool sixteen;
};

Target targetFor(AVPixelFormat format) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
  const bool alpha = d->flags & AV_PIX_FMT_FLAG_ALPHA;
  const bool grey = !(d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) && d->nb_components <= 2;
  const bool sixteen = d->comp[0].depth > 8;
  if (grey && !alpha) return {sixteen ? AV_PIX_FMT_GRAY16 : AV_PIX_FMT_GRAY8, 1, sixteen};
  if (grey && sws_isSupportedOutput(sixteen ? AV_PIX_FMT_YA16 : AV_PIX_FMT_YA8)) {
    return {sixteen ? AV_PIX_FMT_YA16 : AV_PIX_FMT_YA8, 2, sixteen};
  }
  if (alpha || grey) return {sixteen ? AV_PIX_FMT_RGBA64 : AV_PIX_FMT_RGBA, 4, sixteen};
  return {sixteen ? AV_PIX_FMT_RGB48 : AV_PIX_FMT_RGB24, 3, sixteen};
}

// The picture as packed samples in a libvips image.
VipsImage* toVips(const AVFrame* frame) {
  const Target target = targetFor(AVPixelFormat(frame->format));
  const int w = frame->width, h = frame->height;
  const size_t stride = size_t(w) * size_t(target.bands) * (target.sixteen ? 2 : 1);
  std::vector<uint8_t> pixels(stride * size_t(h));
  SwsContext* scale = sws_getContext(w, h, AVPixelFormat(frame->format), w, h, target.format,
                                     SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
  if (!scale) return nullptr;
  uint8_t* planes[4] = {pixels.data(), nullptr, nullptr, nullptr};
  const int strides[4] = {int(stride), 0, 0, 0};
  const int rows = sws_scale(scale, frame->data, frame->linesize, 0, h, planes, strides);
  sws_freeContext(scale);
  if (rows != h) return nullptr;
  VipsImage* image = vips_image_new_from_memory_copy(pixels.data(), pixels.size(), w, h, target.bands,
                                                     target.sixteen ? VIPS_FORMAT_USHORT : VIPS_FORMAT_UCHAR);
  if (image) {
    const bool colour = target.bands >= 3;
    image->Type = target.sixteen ? (colour ? VIPS_INTERPRETATION_RGB16 : VIPS_INTERPRETATION_GREY16)
                                 : (colour ? VIPS_INTERPRETATION_sRGB : VIPS_INTERPRETATION_B_W);
  }
  return image;
}

// An icon bitmap's mask made into alpha: the decoded colours with a fourth
// band, clear where the mask says so.
VipsImage* withMask(VipsImage* colours, const IconImage& icon) {
  const int bands = colours ? vips_image_get_bands(colours) : 0;
  if (!colours || icon.mask.empty() || bands < 3 || vips_image_get_format(colours) != VIPS_FORMAT_UCHAR) {
    return colours;
  }
  const int w = icon.width, h = icon.height;
  std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
  size_t size = 0;
  auto* rgb = static_cast<uint8_t*>(vips_image_write_to_memory(colours, &size));
  g_object_unref(colours);
  if (!rgb || size != size_t(w) * size_t(h) * size_t(bands)) {
    g_free(rgb);
    return nullptr;
  }
  for (int y = 0; y < h; ++y) {
    const uint8_t* mask = icon.mask.data() + size_t(h - 1 - y) * icon.maskStride;
    for (int x = 0; x < w; ++x) {
      uint8_t* out = &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
      const uint8_t* in = rgb + (size_t(y) * size_t(w) + size_t(x)) * size_t(bands);
      std::memcpy(out, in, 3);
      out[3] = (mask[x / 8] >> (7 - x % 8)) & 1 ? 0 : bands == 4 ? in[3] : 255;
    }
  }
  g_free(rgb);
  VipsImage* image = vips_image_new_from_memory_copy(rgba.data(), rgba.size(), w, h, 4, VIPS_FORMAT_UCHAR);
  if (image) image->Type = VIPS_INTERPRETATION_sRGB;
  return image;
}

}  // namespace

FfmpegFormat sniffFfmpegFormat(const std::vector<uint8_t>& file) {
  if (startsWith(file, "BM", 2) && file.size() >= 26) return FfmpegFormat::Bmp;
  if (startsWith(file, "\0\0\1\0", 4) || startsWith(file, "\0\0\2\0", 4)) return FfmpegFormat::Icon;
  if (startsWith(file, "8BPS\0\1", 6)) return FfmpegFormat::Psd;
  if (startsWith(file, "DDS ", 4)) return FfmpegFormat::Dds;
  if (startsWith(file, "\0\0\0\x0cjP  \r\n\x87\n", 12) || startsWith(file, "\xff\x4f\xff\x51", 4)) {
    return FfmpegFormat::Jpeg2000;
  }
  return looksLikeTarga(file) ? FfmpegFormat::Targa : FfmpegFormat::None;
}

bool ffmpegImageSize(FfmpegFormat format, const std::vector<uint8_t>& file, int* width, int* height) {
  const uint8_t* p = file.data();
  *width = *height = 0;
  switch (format) {
    case FfmpegFormat::Bmp:
      if (le32(p + 14) == 12) {
        *width = int(le16(p + 18)), *height = int(le16(p + 20));
      } else {
        *width = int32_t(le32(p + 18)), *height = std::abs(int32_t(le32(p + 22)));
      }
      break;
    case FfmpegFormat::Icon: {
      IconImage icon;
      if (!largestIconImage(file, &icon)) return false;
      *width = icon.width, *height = icon.height;
      break;
    }
    case FfmpegFormat::Psd:
      if (file.size() < 26) return false;
      *height = int(be32(p + 14)), *width = int(be32(p + 18));
      break;
    case FfmpegFormat::Dds:
      if (file.size() < 20) return false;
      *height = int(le32(p + 12)), *width = int(le32(p + 16));
      break;
    case FfmpegFormat::Targa: *width = int(le16(p + 12)), *height = int(le16(p + 14)); break;
    case FfmpegFormat::Jpeg2000:
      if (!jpeg2000Size(file, width, height)) return false;
      break;
    case FfmpegFormat::None: return false;
  }
  return *width > 0 && *height > 0;
}

VipsImage* decodeWithFfmpeg(FfmpegFormat format, const std::vector<uint8_t>& file) {
  // The decoders' complaints would go to standard error, which belongs to the
  // program; failures come back as results.
  static std::once_flag quiet;
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
  if (format != FfmpegFormat::Icon) {
    const auto frame = decodePicture(decoderFor(format, false), file);
    return frame ? toVips(frame.get()) : nullptr;
  }
  IconImage icon;
  if (!largestIconImage(file, &icon)) return nullptr;
  const auto frame = decodePicture(decoderFor(format, icon.png), icon.file);
  if (!frame || frame->width != icon.width || frame->height != icon.height) return nullptr;
  return icon.png ? toVips(frame.get()) : withMask(toVips(frame.get()), icon);
}

}  // namespace qrb::imageio
