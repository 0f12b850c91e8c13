#include "worker.h"

#include "annex_b.h"
#include "controls.h"

namespace qrb::vt {
namespace {

// NAL units that stay out of the samples: access unit delimiters and the
// parameter sets, which the format description carries.
bool KeepsInSample(codecs::EncoderCodec codec, const NalUnit& nal) {
  if (codec == codecs::EncoderCodec::kH264) {
    int type = nal.data[0] & 0x1F;
    return type != 7 && type != 8 && type != 9;
  }
  int type = (nal.data[0] >> 1) & 0x3F;
  return type < 32 || type > 35;
}

cf::Ref<CMFormatDescriptionRef> DescriptionFor(codecs::EncoderCodec codec, const std::vector<uint8_t>& headers) {
  std::vector<const uint8_t*> pointers;
  std::vector<size_t> sizes;
  // Parameter sets in the order the description keeps them: (VPS,) SPS, PPS.
  const int order[] = {32, 33, 34};
  for (int wanted = 0; wanted < (codec == codecs::EncoderCodec::kH264 ? 2 : 3); ++wanted) {
    for (const NalUnit& nal : SplitAnnexB(headers.data(), headers.size())) {
      int type = codec == codecs::EncoderCodec::kH264 ? nal.data[0] & 0x1F : (nal.data[0] >> 1) & 0x3F;
      if (type == (codec == codecs::EncoderCodec::kH264 ? 7 + wanted : order[wanted])) {
        pointers.push_back(nal.data);
        sizes.push_back(nal.size);
      }
    }
  }
  CMFormatDescriptionRef desc = nullptr;
  if (codec == codecs::EncoderCodec::kH264)
    CMVideoFormatDescriptionCreateFromH264ParameterSets(nullptr, pointers.size(), pointers.data(), sizes.data(), 4,
                                                        &desc);
  else
    CMVideoFormatDescriptionCreateFromHEVCParameterSets(nullptr, pointers.size(), pointers.data(), sizes.data(), 4,
                                                        nullptr, &desc);
  return cf::Ref<CMFormatDescriptionRef>(desc);
}

}  // namespace

Worker::Worker(codecs::EncoderCodec codec, int width, int height, VTCompressionOutputCallback callback, void* refcon)
    : codec_(codec), width_(width), height_(height), callback_(callback), refcon_(refcon) {}

void Worker::Start() {
  // The thread keeps the worker alive, so the session may go on any thread.
  thread_.Start("qrb-vt-encoder", [self = shared_from_this()] { self->Run(); });
}

OSStatus Worker::SetProperty(CFStringRef key, CFTypeRef value) {
  std::lock_guard lock(mutex_);
  int64_t before = props_.average_bit_rate;
  OSStatus status = vt::SetProperty(&props_, codec_, key, value);
  if (status == noErr && props_.average_bit_rate != before) bit_rate_changed_ = true;
  return status;
}

CFTypeRef Worker::CopyProperty(bool hardware, CFStringRef key, OSStatus* status) {
  std::lock_guard lock(mutex_);
  return vt::CopyProperty(props_, hardware, key, status);
}

// Everything but a frame waits for its answer.
OSStatus Worker::Post(Job job) {
  bool wait = job.kind != Kind::kFrame;
  return thread_.Post(std::move(job), wait);
}

OSStatus Worker::Prepare() {
  if (on_worker_thread()) return kVTParameterErr;
  return Post(Job{.kind = Kind::kPrepare});
}

OSStatus Worker::Submit(CVPixelBufferRef pixels, CMTime pts, CMTime duration, bool force_key, void* frame_refcon) {
  return Post(Job{.kind = Kind::kFrame,
                  .pixels = cf::Ref<CVPixelBufferRef>::Retain(pixels),
                  .pts = pts,
                  .duration = duration,
                  .force_key = force_key,
                  .frame_refcon = frame_refcon});
}

OSStatus Worker::Complete() {
  if (on_worker_thread()) return kVTParameterErr;  // it would wait for itself
  return Post(Job{.kind = Kind::kComplete});
}

void Worker::Stop() { thread_.Stop(Job{.kind = Kind::kQuit}); }

void Worker::Run() {
  for (;;) {
    Job job = thread_.Next();
    switch (job.kind) {
      case Kind::kFrame:
        Encode(job);
        break;
      case Kind::kPrepare:
        job.reply->set_value(EnsureOpen());
        break;
      case Kind::kComplete: {
        OSStatus status = Drain();
        job.reply->set_value(status);
        // Open the next encoder now, after the caller has its answer, so
        // that the first frame after a flush is not late by an encoder's
        // start-up (a real-time caller paces that frame).
        if (status == noErr) EnsureOpen();
        break;
      }
      case Kind::kQuit:
        Drain();
        if (job.reply) job.reply->set_value(noErr);
        return;
    }
  }
}

OSStatus Worker::EnsureOpen() {
  if (encoder_.is_open()) return noErr;
  codecs::EncoderSettings settings;
  {
    std::lock_guard lock(mutex_);
    settings = SettingsFor(props_, codec_, width_, height_);
    bit_rate_changed_ = false;
  }
  std::string error;
  if (!encoder_.Open(settings, &error)) return kVTCouldNotFindVideoEncoderErr;
  format_ = DescriptionFor(codec_, encoder_.Headers());
  if (!format_) {
    encoder_.Close();
    return kVTVideoEncoderMalfunctionErr;
  }
  return noErr;
}

// Flushes the encoder (a new one is opened, starting with a key frame);
// frames it did not give back are reported dropped.
OSStatus Worker::Drain() {
  bool ok = encoder_.Drain([this](codecs::EncodedPacket p) { Deliver(std::move(p)); });
  auto lost = std::move(in_flight_);
  in_flight_.clear();
  for (auto& [index, info] : lost) Fail(info.frame_refcon, noErr, kVTEncodeInfo_FrameDropped);
  return ok ? OSStatus{noErr} : OSStatus{kVTVideoEncoderMalfunctionErr};
}

void Worker::Encode(Job& job) {
  bool rate_changed = false;
  int64_t rate = 0;
  {
    std::lock_guard lock(mutex_);
    rate_changed = std::exchange(bit_rate_changed_, false);
    rate = props_.average_bit_rate;
  }
  if (rate_changed && encoder_.is_open() && !encoder_.SetBitRate(rate)) Drain();
  if (TakeDroppedFrame()) return Fail(job.frame_refcon, noErr, kVTEncodeInfo_FrameDropped);
  if (OSStatus status = EnsureOpen()) return Fail(job.frame_refcon, status, 0);
  int64_t index = next_index_++;
  in_flight_[index] = InFlight{job.frame_refcon, job.pts, job.duration};
  CVPixelBufferRef pixels = job.pixels.get();
  bool ok = CVPixelBufferLockBaseAddress(pixels, kCVPixelBufferLock_ReadOnly) == kCVReturnSuccess;
  if (ok) {
    ok = encoder_.Encode(pixels, index, job.force_key, [this](codecs::EncodedPacket p) { Deliver(std::move(p)); });
    CVPixelBufferUnlockBaseAddress(pixels, kCVPixelBufferLock_ReadOnly);
  }
  if (!ok && in_flight_.erase(index)) Fail(job.frame_refcon, kVTVideoEncoderMalfunctionErr, 0);
}

void Worker::Fail(void* frame_refcon, OSStatus status, VTEncodeInfoFlags flags) {
  callback_(refcon_, frame_refcon, status, flags, nullptr);
}

cf::Ref<CMSampleBufferRef> Worker::MakeSample(const codecs::EncodedPacket& packet, const InFlight& info) {
  std::vector<NalUnit> units;
  for (const NalUnit& nal : SplitAnnexB(packet.annex_b.data(), packet.annex_b.size()))
    if (KeepsInSample(codec_, nal)) units.push_back(nal);
  std::vector<uint8_t> data = LengthPrefixed(units);
  CMBlockBufferRef block = nullptr;
  CMBlockBufferCreateWithMemoryBlock(nullptr, data.data(), data.size(), nullptr, nullptr, 0, data.size(), 0, &block);
  cf::Ref<CMBlockBufferRef> owned_block(block);
  CMSampleTimingInfo timing{.duration = info.duration, .presentationTimeStamp = info.pts, .decodeTimeStamp = info.pts};
  size_t size = data.size();
  CMSampleBufferRef sample = nullptr;
  CMSampleBufferCreate(nullptr, block, true, nullptr, nullptr, format_.get(), 1, 1, &timing, 1, &size, &sample);
  cf::Ref<CMSampleBufferRef> owned(sample);
  if (!sample) return owned;
  auto attachments = static_cast<CFMutableDictionaryRef>(
      const_cast<void*>(CFArrayGetValueAtIndex(CMSampleBufferGetSampleAttachmentsArray(sample, true), 0)));
  CFBooleanRef depends = packet.key ? kCFBooleanFalse : kCFBooleanTrue;
  if (!packet.key) CFDictionarySetValue(attachments, kCMSampleAttachmentKey_NotSync, kCFBooleanTrue);
  CFDictionarySetValue(attachments, kCMSampleAttachmentKey_DependsOnOthers, depends);
  return owned;
}

void Worker::Deliver(codecs::EncodedPacket packet) {
  auto it = in_flight_.find(packet.index);
  if (it == in_flight_.end()) return;
  InFlight info = it->second;
  in_flight_.erase(it);
  // Without reordering packets come in submission order: earlier frames the
  // encoder skipped are reported dropped first.
  while (!in_flight_.empty() && in_flight_.begin()->first < packet.index) {
    Fail(in_flight_.begin()->second.frame_refcon, noErr, kVTEncodeInfo_FrameDropped);
    in_flight_.erase(in_flight_.begin());
  }
  cf::Ref<CMSampleBufferRef> sample = MakeSample(packet, info);
  if (!sample) return Fail(info.frame_refcon, kVTAllocationFailedErr, 0);
  callback_(refcon_, info.frame_refcon, noErr, 0, sample.get());
}

}  // namespace qrb::vt
