// Video decoding with libavcodec's software decoders (libdav1d for AV1). The
// packet's index travels as its timestamp, so each picture names the packet
// that carried it whatever the reordering.
#include "ffmpeg_video_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixdesc.h>
}

#include <cstring>

namespace qrb::codecs {
namespace {

// H.264's and HEVC's largest number of pictures held for reordering.
constexpr int kMaxReorderDepth = 16;

const AVCodec* FindDecoder(DecoderCodec codec) {
  switch (codec) {
    case DecoderCodec::kH264:
      return avcodec_find_decoder(AV_CODEC_ID_H264);
    case DecoderCodec::kHevc:
      return avcodec_find_decoder(AV_CODEC_ID_HEVC);
    case DecoderCodec::kVp9:
      return avcodec_find_decoder(AV_CODEC_ID_VP9);
    case DecoderCodec::kAv1:
      if (const AVCodec* dav1d = avcodec_find_decoder_by_name("libdav1d")) return dav1d;
      return avcodec_find_decoder(AV_CODEC_ID_AV1);
  }
  return nullptr;
}

// 8 or 10 for planar 4:2:0, else 0.
int DepthOf(int format) {
  switch (format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
      return 8;
    case AV_PIX_FMT_YUV420P10:
      return 10;
    default:
      return 0;
  }
}

ChromaSiting SitingOf(AVChromaLocation location) {
  switch (location) {
    case AVCHROMA_LOC_LEFT:
      return ChromaSiting::kLeft;
    case AVCHROMA_LOC_CENTER:
      return ChromaSiting::kCenter;
    case AVCHROMA_LOC_TOPLEFT:
      return ChromaSiting::kTopLeft;
    case AVCHROMA_LOC_TOP:
      return ChromaSiting::kTop;
    case AVCHROMA_LOC_BOTTOMLEFT:
      return ChromaSiting::kBottomLeft;
    case AVCHROMA_LOC_BOTTOM:
      return ChromaSiting::kBottom;
    default:
      return ChromaSiting::kUnknown;
  }
}

class FfmpegVideoDecoder final : public VideoDecoder {
 public:
  ~FfmpegVideoDecoder() override {
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_free_context(&context_);
  }

  bool Open(DecoderCodec codec, const std::vector<uint8_t>& config, std::string* error) override {
    const AVCodec* decoder = FindDecoder(codec);
    if (!decoder) {
      *error = "no decoder for the format";
      return false;
    }
    context_ = avcodec_alloc_context3(decoder);
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    if (!context_ || !packet_ || !frame_) {
      *error = "out of memory";
      return false;
    }
    context_->time_base = AVRational{1, 1};
    context_->pkt_timebase = AVRational{1, 1};
    context_->thread_count = 0;  // one per processor
    if (!config.empty()) {
      context_->extradata = static_cast<uint8_t*>(av_mallocz(config.size() + AV_INPUT_BUFFER_PADDING_SIZE));
      if (!context_->extradata) {
        *error = "out of memory";
        return false;
      }
      std::memcpy(context_->extradata, config.data(), config.size());
      context_->extradata_size = static_cast<int>(config.size());
    }
    if (avcodec_open2(context_, decoder, nullptr) < 0) {
      *error = "the decoder refused the configuration";
      return false;
    }
    return true;
  }

  Result Decode(const uint8_t* data, size_t size, int64_t index, const Sink& sink) override {
    if (av_new_packet(packet_, static_cast<int>(size)) < 0) return Result::kFailed;
    std::memcpy(packet_->data, data, size);
    packet_->pts = packet_->dts = index;
    int ret = avcodec_send_packet(context_, packet_);
    av_packet_unref(packet_);
    if (ret < 0 && ret != AVERROR(EAGAIN)) {
      Receive(sink);
      return ret == AVERROR_INVALIDDATA ? Result::kBadData : Result::kFailed;
    }
    return Receive(sink);
  }

  int Delay() const override { return context_->thread_count + kMaxReorderDepth; }

  Result Drain(const Sink& sink) override {
    avcodec_send_packet(context_, nullptr);
    Result result = Receive(sink);
    avcodec_flush_buffers(context_);
    return result;
  }

 private:
  Result Receive(const Sink& sink) {
    for (;;) {
      int ret = avcodec_receive_frame(context_, frame_);
      if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return Result::kOk;
      if (ret < 0) return ret == AVERROR_INVALIDDATA ? Result::kBadData : Result::kFailed;
      DecodedPicture picture{.index = frame_->pts,
                             .width = frame_->width,
                             .height = frame_->height,
                             .depth = DepthOf(frame_->format),
                             .primaries = frame_->color_primaries,
                             .transfer = frame_->color_trc,
                             .matrix = frame_->colorspace,
                             .full_range = frame_->color_range == AVCOL_RANGE_JPEG ||
                                           frame_->format == AV_PIX_FMT_YUVJ420P,
                             .chroma_siting = SitingOf(frame_->chroma_location),
                             .sar_num = frame_->sample_aspect_ratio.num,
                             .sar_den = frame_->sample_aspect_ratio.den,
                             .interlaced = frame_->interlaced_frame != 0,
                             .top_field_first = frame_->top_field_first != 0};
      for (int i = 0; i < 3; ++i) {
        picture.planes[i] = frame_->data[i];
        picture.strides[i] = static_cast<size_t>(frame_->linesize[i]);
      }
      sink(picture);
      av_frame_unref(frame_);
    }
  }

  AVCodecContext* context_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
};

}  // namespace

VideoDecoder* CreateFfmpegVideoDecoder() { return new FfmpegVideoDecoder(); }

}  // namespace qrb::codecs
