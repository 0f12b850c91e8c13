// Video encoding with libavcodec: libx264 for H.264, libx265 for HEVC.
#include "ffmpeg_video_encoder.h"

#include "ffmpeg_h264_skip_frames.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include <cstring>
#include <string>

namespace qrb::codecs {
namespace {

// The encoder stands in for a hardware encoder, whose speed does not depend
// on the machine's core count: the codec library gets this many threads
// whatever the machine has, never its automatic count (one per core, which
// on many cores costs more CPU per frame and is slower in wall time too).
constexpr int kEncoderThreads = 4;

// A real-time session stands in for a hardware encoder, which takes no time
// from the processors: libx264 at its "superfast" preset, less the analysis
// that costs the most for the least (sub-pixel refinement, partitions other
// than 16x16, adaptive quantisation, psychovisual tuning, weighted
// prediction). Every feature of the profile asked for stays (CABAC and the
// 8x8 transform of High): about a quarter less CPU a frame, a dissolve's
// frames 0.6 dB lower in PSNR at the same rate.
constexpr const char* kRealTimeX264Params = "scenecut=0:partitions=none:subme=0:aq-mode=0:psy=0:weightp=0";

void SetOption(AVCodecContext* c, const char* key, const char* value) { av_opt_set(c->priv_data, key, value, 0); }

const char* H264ProfileName(H264Profile p) {
  switch (p) {
    case H264Profile::kBaseline:
      return "baseline";
    case H264Profile::kMain:
      return "main";
    default:
      return "high";
  }
}

class FfmpegVideoEncoder final : public VideoEncoder {
 public:
  ~FfmpegVideoEncoder() override {
    if (frame_) av_frame_free(&frame_);
    if (context_) avcodec_free_context(&context_);
  }

  bool Open(const EncoderSettings& s, const char* preset, std::string* error) override {
    const AVCodec* codec = avcodec_find_encoder_by_name(s.codec == EncoderCodec::kH264 ? "libx264" : "libx265");
    if (!codec) {
      *error = "encoder library not available";
      return false;
    }
    settings_ = s;
    context_ = avcodec_alloc_context3(codec);
    AVCodecContext* c = context_;
    c->width = s.width;
    c->height = s.height;
    // libx264 takes the session's NV12 pictures as they are; libx265 takes
    // no NV12, so its pictures are split into three planes first.
    nv12_ = s.codec == EncoderCodec::kH264;
    c->pix_fmt = nv12_ ? AV_PIX_FMT_NV12 : AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{1, s.fps};
    c->framerate = AVRational{s.fps, 1};
    c->max_b_frames = 0;  // presentation order is decode order
    c->thread_count = kEncoderThreads;
    if (s.key_interval > 0) c->gop_size = s.key_interval;
    if (s.bit_rate > 0) {
      c->bit_rate = s.bit_rate;
      c->rc_max_rate = s.bit_rate;
      c->rc_buffer_size = static_cast<int>(s.bit_rate);  // one second of data
    }
    c->color_primaries = AVCOL_PRI_BT709;
    c->color_trc = AVCOL_TRC_BT709;
    c->colorspace = AVCOL_SPC_BT709;
    c->color_range = AVCOL_RANGE_MPEG;
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;  // parameter sets go to the format description
    SetOption(c, "preset", preset);
    if (s.real_time) SetOption(c, "tune", "zerolatency");
    SetOption(c, "forced-idr", "1");
    if (s.codec == EncoderCodec::kH264) {
      SetOption(c, "profile", H264ProfileName(s.h264_profile));
      SetOption(c, "x264-params", s.real_time ? kRealTimeX264Params : "scenecut=0");
    } else {
      SetOption(c, "profile", "main");
      // libx265 sizes its own thread pool and ignores the context's count.
      const std::string params = "scenecut=0:open-gop=0:log-level=error:pools=" + std::to_string(kEncoderThreads);
      SetOption(c, "x265-params", params.c_str());
    }
    int rc = avcodec_open2(c, codec, nullptr);
    if (rc < 0) {
      char text[AV_ERROR_MAX_STRING_SIZE] = {};
      av_strerror(rc, text, sizeof text);
      *error = text;
      return false;
    }
    // A real-time H.264 encoder gives each frame's packet back at once, so a
    // repeated picture can be written in its place without it.
    skipping_ = nv12_ && s.real_time && context_->extradata &&
                skip_frames_.Init({context_->extradata, context_->extradata + context_->extradata_size});
    frame_ = av_frame_alloc();
    frame_->format = c->pix_fmt;
    frame_->width = s.width;
    frame_->height = s.height;
    if (!nv12_ && av_frame_get_buffer(frame_, 0) < 0) {
      *error = "frame allocation failed";
      return false;
    }
    return true;
  }

  std::vector<uint8_t> Headers() const override {
    if (!context_ || !context_->extradata) return {};
    std::vector<uint8_t> headers(context_->extradata, context_->extradata + context_->extradata_size);
    if (skipping_) headers.insert(headers.end(), skip_frames_.parameter_set().begin(), skip_frames_.parameter_set().end());
    return headers;
  }

  bool SetBitRate(int64_t bit_rate) override {
    // libx264 reconfigures itself when the context's rates change between frames.
    if (settings_.codec != EncoderCodec::kH264 || settings_.bit_rate <= 0) return false;
    settings_.bit_rate = bit_rate;
    context_->bit_rate = bit_rate;
    context_->rc_max_rate = bit_rate;
    context_->rc_buffer_size = static_cast<int>(bit_rate);
    return true;
  }

  bool Encode(const Nv12Planes& picture, int64_t index, bool force_key, const Sink& sink) override {
    if (skipping_) {
      // Key frames keep their interval over the skipped frames as well.
      if (since_key_ >= KeyInterval()) force_key = true;
      if (!force_key && sent_ == received_ && since_key_ > 0 && last_.Same(picture, settings_.width, settings_.height)) {
        sink(EncodedPacket{.annex_b = skip_frames_.Frame(frame_num_), .index = index, .key = false});
        Numbered(false);
        return true;
      }
      last_.Keep(picture, settings_.width, settings_.height);
    }
    if (nv12_ ? !Wrap(picture) : !Fill(picture)) return false;
    ++sent_;
    frame_->pts = index;
    frame_->pict_type = force_key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    bool ok = avcodec_send_frame(context_, frame_) >= 0 && Receive(sink);
    if (nv12_) av_frame_unref(frame_);  // the picture is the caller's, lent for this call
    return ok;
  }

  bool Drain(const Sink& sink) override { return avcodec_send_frame(context_, nullptr) >= 0 && Receive(sink); }

 private:
  // The frame refers to the caller's planes without copying them. libx264
  // copies a picture into its own frames while it is handed the picture,
  // and every packet is received before Encode returns, so the codec
  // library holds no reference to the planes after the call. The buffer
  // references (which free nothing) make the library take the frame by
  // reference instead of copying it.
  bool Wrap(const Nv12Planes& picture) {
    av_frame_unref(frame_);
    frame_->format = AV_PIX_FMT_NV12;
    frame_->width = settings_.width;
    frame_->height = settings_.height;
    const size_t rows[2] = {static_cast<size_t>(settings_.height), static_cast<size_t>(settings_.height) / 2};
    const uint8_t* planes[2] = {picture.luma, picture.chroma};
    const size_t strides[2] = {picture.luma_stride, picture.chroma_stride};
    for (int i = 0; i < 2; ++i) {
      frame_->buf[i] = av_buffer_create(const_cast<uint8_t*>(planes[i]), strides[i] * rows[i], LentPlane, nullptr, 0);
      if (!frame_->buf[i]) return false;
      frame_->data[i] = const_cast<uint8_t*>(planes[i]);
      frame_->linesize[i] = static_cast<int>(strides[i]);
    }
    return true;
  }
  static void LentPlane(void*, uint8_t*) {}

  // NV12 into the frame's separate planes (libx265 takes no NV12).
  bool Fill(const Nv12Planes& picture) {
    if (av_frame_make_writable(frame_) < 0) return false;
    const int w = settings_.width, h = settings_.height;
    for (int y = 0; y < h; ++y) {
      std::memcpy(frame_->data[0] + y * frame_->linesize[0], picture.luma + y * picture.luma_stride, w);
    }
    for (int y = 0; y < h / 2; ++y) {
      const uint8_t* row = picture.chroma + y * picture.chroma_stride;
      uint8_t* u = frame_->data[1] + y * frame_->linesize[1];
      uint8_t* v = frame_->data[2] + y * frame_->linesize[2];
      for (int x = 0; x < w / 2; ++x) {
        u[x] = row[2 * x];
        v[x] = row[2 * x + 1];
      }
    }
    return true;
  }

  bool Receive(const Sink& sink) {
    AVPacket* packet = av_packet_alloc();
    bool ok = true;
    for (;;) {
      int rc = avcodec_receive_packet(context_, packet);
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) break;
      if (rc < 0) {
        ok = false;
        break;
      }
      EncodedPacket out{.annex_b = std::vector<uint8_t>(packet->data, packet->data + packet->size),
                        .index = packet->pts,
                        .key = (packet->flags & AV_PKT_FLAG_KEY) != 0};
      av_packet_unref(packet);
      ++received_;
      if (skipping_) {
        // Frame numbers go on from the skipped frames written in between.
        const bool idr = H264SkipFrames::IsIdr(out.annex_b);
        if (!idr && !skip_frames_.Renumber(&out.annex_b, frame_num_)) {
          ok = false;
          break;
        }
        Numbered(idr);
      }
      sink(std::move(out));
    }
    av_packet_free(&packet);
    return ok;
  }

  // The encoder's key frame interval: the session's, else libx264's own.
  int KeyInterval() const { return settings_.key_interval > 0 ? settings_.key_interval : 250; }

  // Counts a frame written: an IDR frame is frame_num 0 and starts the interval.
  void Numbered(bool key) {
    frame_num_ = key ? 1 : (frame_num_ + 1) % skip_frames_.max_frame_num();
    since_key_ = key ? 1 : since_key_ + 1;
  }

  // A copy of the last picture handed to the codec library.
  struct LastPicture {
    std::vector<uint8_t> bytes;
    bool Same(const Nv12Planes& p, int w, int h) const {
      if (bytes.empty()) return false;
      const uint8_t* at = bytes.data();
      for (int y = 0; y < h; ++y, at += w)
        if (std::memcmp(at, p.luma + y * p.luma_stride, w) != 0) return false;
      for (int y = 0; y < h / 2; ++y, at += w)
        if (std::memcmp(at, p.chroma + y * p.chroma_stride, w) != 0) return false;
      return true;
    }
    void Keep(const Nv12Planes& p, int w, int h) {
      bytes.resize(static_cast<size_t>(w) * (h + h / 2));
      uint8_t* at = bytes.data();
      for (int y = 0; y < h; ++y, at += w) std::memcpy(at, p.luma + y * p.luma_stride, w);
      for (int y = 0; y < h / 2; ++y, at += w) std::memcpy(at, p.chroma + y * p.chroma_stride, w);
    }
  };

  AVCodecContext* context_ = nullptr;
  AVFrame* frame_ = nullptr;
  bool nv12_ = false;
  // Repeated pictures become skipped frames (real-time H.264 only).
  bool skipping_ = false;
  H264SkipFrames skip_frames_;
  LastPicture last_;
  int64_t sent_ = 0, received_ = 0;
  uint32_t frame_num_ = 0;
  int since_key_ = 0;  // frames since the last key frame, that one included
  EncoderSettings settings_;
};

}  // namespace

VideoEncoder* CreateFfmpegVideoEncoder() { return new FfmpegVideoEncoder; }

}  // namespace qrb::codecs
