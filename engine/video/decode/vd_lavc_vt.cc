// The VideoToolbox decoding path of this platform: packets go to a
// VTDecompressionSession as sample buffers (length-prefixed NAL units for
// H.264 and HEVC, behind a format description made from the stream's
// configuration record or its parameter sets), decoded asynchronously and in
// presentation order. The session's output callback queues the pixel
// buffers ('420v' for 8-bit 4:2:0, 'x420' for 10-bit), which leave as
// IMGFMT_VIDEOTOOLBOX images with sub-format NV12 or P010. A stream the
// session cannot output makes the method fail at once; every failed frame
// counts as a decoding error of the hardware method.
#include <string.h>

#include <deque>
#include <utility>
#include <vector>

extern "C" {
#include <libavutil/hwcontext.h>
#include <libavutil/mathematics.h>
#include <libavutil/pixfmt.h>
}

#include <CoreVideo/CoreVideo.h>
#include <VideoToolbox/VideoToolbox.h>

#include "common/av_common.h"
#include "common/msg.h"
#include "demux/packet.h"
#include "filters/filter_internal.h"
#include "osdep/threads.h"
#include "ta/ta.h"
#include "video/csputils_av.h"
#include "video/decode/vd_lavc.h"
#include "video/image.h"
#include "video/img_format.h"
#include "video/vt_frames.h"

namespace {

// Frames given to the session whose output was not taken yet, at most: more
// than the session's decoder holds back, so that waiting for one to come
// out always ends.
constexpr int MAX_OUTSTANDING = 48;

struct vt_output {
    OSStatus status;
    VTDecodeInfoFlags flags;
    CVPixelBufferRef image;  // retained; null for a failed or dropped frame
    CMTime pts, duration;
};

}  // namespace

struct vd_vt_session {
    qv_filter *vd;
    VTDecompressionSessionRef session;
    CMFormatDescriptionRef format;  // kept for the session after a flush
    bool annexb;  // packets carry start codes; the samples get length prefixes
    pthread_mutex_t lock;
    pthread_cond_t wakeup;
    std::deque<vt_output> outputs;  // under lock
    // Used on the decoder's thread only.
    int outstanding;
    bool draining;
    std::deque<double> dts;  // of the frames outstanding, in decode order
};

namespace {

vd_lavc_state *state_of(qv_filter *vd)
{
    return (vd_lavc_state *)vd->priv;
}

void on_output(void *opaque, void *, OSStatus status, VTDecodeInfoFlags flags, CVImageBufferRef image, CMTime pts,
               CMTime duration)
{
    vd_vt_session *s = (vd_vt_session *)opaque;
    if (image)
        CVPixelBufferRetain(image);
    qv_ptcheck(pthread_mutex_lock(&s->lock));
    s->outputs.push_back(vt_output{status, flags, image, pts, duration});
    qv_ptcheck(pthread_cond_signal(&s->wakeup));
    qv_ptcheck(pthread_mutex_unlock(&s->lock));
    qv_filter_wakeup(s->vd);
}

// The NAL units of an Annex B buffer (start codes removed).
struct nal_unit {
    const uint8_t *data;
    size_t size;
};

std::vector<nal_unit> split_annexb(const uint8_t *p, size_t n)
{
    std::vector<nal_unit> out;
    size_t i = 0, start = SIZE_MAX;
    while (i + 3 <= n) {
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) {
            if (start != SIZE_MAX) {
                size_t end = i;
                while (end > start && p[end - 1] == 0)
                    end--;
                out.push_back({p + start, end - start});
            }
            i += 3;
            start = i;
        } else {
            i++;
        }
    }
    if (start != SIZE_MAX && start < n)
        out.push_back({p + start, n - start});
    return out;
}

bool has_start_code(const uint8_t *p, size_t n)
{
    return (n >= 3 && p[0] == 0 && p[1] == 0 && p[2] == 1) || (n >= 4 && !p[0] && !p[1] && !p[2] && p[3] == 1);
}

int nal_type(AVCodecID codec, const nal_unit &nal)
{
    if (!nal.size)
        return -1;
    return codec == AV_CODEC_ID_H264 ? nal.data[0] & 0x1F : (nal.data[0] >> 1) & 0x3F;
}

// A description from the parameter sets found in the Annex B buffers.
CMFormatDescriptionRef format_from_parameter_sets(AVCodecID codec, const uint8_t *extra, size_t extra_size,
                                                  const uint8_t *pkt, size_t pkt_size)
{
    std::vector<nal_unit> nals = split_annexb(extra, extra_size);
    if (nals.empty())
        nals = split_annexb(pkt, pkt_size);
    // (VPS,) SPS, PPS in the order the description takes them.
    const int h264_order[] = {7, 8}, hevc_order[] = {32, 33, 34};
    const int *order = codec == AV_CODEC_ID_H264 ? h264_order : hevc_order;
    int num_types = codec == AV_CODEC_ID_H264 ? 2 : 3;
    std::vector<const uint8_t *> ptrs;
    std::vector<size_t> sizes;
    for (int t = 0; t < num_types; t++) {
        for (const nal_unit &nal : nals) {
            if (nal_type(codec, nal) == order[t]) {
                ptrs.push_back(nal.data);
                sizes.push_back(nal.size);
            }
        }
    }
    CMFormatDescriptionRef desc = nullptr;
    if (codec == AV_CODEC_ID_H264)
        CMVideoFormatDescriptionCreateFromH264ParameterSets(nullptr, ptrs.size(), ptrs.data(), sizes.data(), 4, &desc);
    else
        CMVideoFormatDescriptionCreateFromHEVCParameterSets(nullptr, ptrs.size(), ptrs.data(), sizes.data(), 4,
                                                            nullptr, &desc);
    return desc;
}

CFDictionaryRef atom_extensions(const char *atom, const uint8_t *record, size_t size)
{
    CFStringRef name = CFStringCreateWithCString(nullptr, atom, kCFStringEncodingASCII);
    CFDataRef data = CFDataCreate(nullptr, record, (CFIndex)size);
    const void *atom_keys[] = {name};
    const void *atom_values[] = {data};
    CFDictionaryRef atoms = CFDictionaryCreate(nullptr, atom_keys, atom_values, 1, &kCFTypeDictionaryKeyCallBacks,
                                               &kCFTypeDictionaryValueCallBacks);
    const void *keys[] = {kCMFormatDescriptionExtension_SampleDescriptionExtensionAtoms};
    const void *values[] = {atoms};
    CFDictionaryRef ext =
        CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    CFRelease(atoms);
    CFRelease(data);
    CFRelease(name);
    return ext;
}

CMFormatDescriptionRef format_from_record(CMVideoCodecType type, const char *atom, const AVCodecContext *avctx)
{
    CFDictionaryRef ext = atom ? atom_extensions(atom, avctx->extradata, (size_t)avctx->extradata_size) : nullptr;
    CMFormatDescriptionRef desc = nullptr;
    CMVideoFormatDescriptionCreate(nullptr, type, avctx->width > 0 ? avctx->width : 1,
                                   avctx->height > 0 ? avctx->height : 1, ext, &desc);
    if (ext)
        CFRelease(ext);
    return desc;
}

// The stream's description; `annexb` tells whether packets need length prefixes.
CMFormatDescriptionRef make_format(const AVCodecContext *avctx, const uint8_t *pkt, size_t pkt_size, bool *annexb)
{
    const uint8_t *ex = avctx->extradata;
    size_t exn = ex ? (size_t)avctx->extradata_size : 0;
    *annexb = false;
    switch (avctx->codec_id) {
    case AV_CODEC_ID_H264:
    case AV_CODEC_ID_HEVC: {
        bool h264 = avctx->codec_id == AV_CODEC_ID_H264;
        if (exn >= (h264 ? 7u : 23u) && ex[0] == 1)
            return format_from_record(h264 ? kCMVideoCodecType_H264 : kCMVideoCodecType_HEVC, h264 ? "avcC" : "hvcC",
                                      avctx);
        *annexb = true;
        return format_from_parameter_sets(avctx->codec_id, ex, exn, pkt, pkt_size);
    }
    case AV_CODEC_ID_VP9:
        return format_from_record(kCMVideoCodecType_VP9, nullptr, avctx);
    case AV_CODEC_ID_AV1:
        // An "av1C" record starts with its marker bit set.
        return format_from_record(kCMVideoCodecType_AV1, exn >= 4 && (ex[0] & 0x80) ? "av1C" : nullptr, avctx);
    default:
        return nullptr;
    }
}

void set_format(CFMutableArrayRef formats, OSType type)
{
    int32_t v = (int32_t)type;
    CFNumberRef n = CFNumberCreate(nullptr, kCFNumberSInt32Type, &v);
    CFArrayAppendValue(formats, n);
    CFRelease(n);
}

// 8-bit ('420v', '420f') and 10-bit ('x420', 'xf20') IOSurface-backed
// buffers, or only those of the depth hwdec-image-format asks for.
CFDictionaryRef destination_attributes(int image_format)
{
    CFMutableArrayRef formats = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    if (image_format != IMGFMT_P010) {
        set_format(formats, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange);
        set_format(formats, kCVPixelFormatType_420YpCbCr8BiPlanarFullRange);
    }
    if (image_format != IMGFMT_NV12) {
        set_format(formats, kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange);
        set_format(formats, kCVPixelFormatType_420YpCbCr10BiPlanarFullRange);
    }
    CFDictionaryRef surface =
        CFDictionaryCreate(nullptr, nullptr, nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    const void *keys[] = {kCVPixelBufferPixelFormatTypeKey, kCVPixelBufferIOSurfacePropertiesKey};
    const void *values[] = {formats, surface};
    CFDictionaryRef attrs =
        CFDictionaryCreate(nullptr, keys, values, 2, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    CFRelease(surface);
    CFRelease(formats);
    return attrs;
}

bool open_session(qv_filter *vd, const uint8_t *pkt, size_t pkt_size)
{
    vd_lavc_state *ctx = state_of(vd);
    vd_vt_session *s = ctx->vt;
    if (!s->format)
        s->format = make_format(ctx->avctx, pkt, pkt_size, &s->annexb);
    if (!s->format)
        return false;
    int image_format = ctx->hwdec_opts->hwdec_image_format;
    CFDictionaryRef attrs = destination_attributes(image_format);
    VTDecompressionOutputCallbackRecord cb = {on_output, s};
    OSStatus status = VTDecompressionSessionCreate(nullptr, s->format, nullptr, attrs, &cb, &s->session);
    CFRelease(attrs);
    if (status != noErr) {
        QV_VERBOSE(vd->log, "VideoToolbox refused the stream (status %d).\n", (int)status);
        s->session = nullptr;
        return false;
    }
    return true;
}

// The packet's bytes as the sample carries them.
CMBlockBufferRef make_block(const vd_vt_session *s, const uint8_t *data, size_t size)
{
    std::vector<uint8_t> prefixed;
    if (s->annexb && has_start_code(data, size)) {
        for (const nal_unit &nal : split_annexb(data, size)) {
            uint32_t n = (uint32_t)nal.size;
            const uint8_t len[4] = {(uint8_t)(n >> 24), (uint8_t)(n >> 16), (uint8_t)(n >> 8), (uint8_t)n};
            prefixed.insert(prefixed.end(), len, len + 4);
            prefixed.insert(prefixed.end(), nal.data, nal.data + nal.size);
        }
        data = prefixed.data();
        size = prefixed.size();
    }
    CMBlockBufferRef block = nullptr;
    if (!size || CMBlockBufferCreateWithMemoryBlock(nullptr, (void *)data, size, nullptr, nullptr, 0, size, 0,
                                                    &block) != kCMBlockBufferNoErr)
        return nullptr;
    return block;
}

CMTime cm_time(int64_t v, AVRational tb)
{
    return v == AV_NOPTS_VALUE ? kCMTimeInvalid : CMTimeMake(v * tb.num, tb.den);
}

int64_t av_time(CMTime t, AVRational tb)
{
    if (!CMTIME_IS_NUMERIC(t))
        return AV_NOPTS_VALUE;
    return av_rescale_q(t.value, AVRational{1, t.timescale}, tb);
}

int subformat_of(CVPixelBufferRef pb, bool *full_range)
{
    OSType f = CVPixelBufferGetPixelFormatType(pb);
    *full_range = f == kCVPixelFormatType_420YpCbCr8BiPlanarFullRange ||
                  f == kCVPixelFormatType_420YpCbCr10BiPlanarFullRange;
    if (f == kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange || f == kCVPixelFormatType_420YpCbCr8BiPlanarFullRange)
        return IMGFMT_NV12;
    if (f == kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange || f == kCVPixelFormatType_420YpCbCr10BiPlanarFullRange)
        return IMGFMT_P010;
    return 0;
}

CFStringRef string_attachment(CVPixelBufferRef pb, CFStringRef key)
{
    CFTypeRef v = CVBufferGetAttachment(pb, key, nullptr);
    return v && CFGetTypeID(v) == CFStringGetTypeID() ? (CFStringRef)v : nullptr;
}

int int_in(CFDictionaryRef d, CFStringRef key)
{
    CFTypeRef v = CFDictionaryGetValue(d, key);
    int32_t n = 0;
    if (!v || CFGetTypeID(v) != CFNumberGetTypeID() || !CFNumberGetValue((CFNumberRef)v, kCFNumberSInt32Type, &n))
        return 0;
    return n;
}

qv_chroma_location chroma_location_of(CFStringRef siting)
{
    const std::pair<const CFStringRef *, AVChromaLocation> map[] = {
        {&kCVImageBufferChromaLocation_Left, AVCHROMA_LOC_LEFT},
        {&kCVImageBufferChromaLocation_Center, AVCHROMA_LOC_CENTER},
        {&kCVImageBufferChromaLocation_TopLeft, AVCHROMA_LOC_TOPLEFT},
        {&kCVImageBufferChromaLocation_Top, AVCHROMA_LOC_TOP},
        {&kCVImageBufferChromaLocation_BottomLeft, AVCHROMA_LOC_BOTTOMLEFT},
        {&kCVImageBufferChromaLocation_Bottom, AVCHROMA_LOC_BOTTOM},
    };
    for (const auto &[value, loc] : map) {
        if (siting && CFEqual(*value, siting))
            return qv_chroma_location_from_av(loc);
    }
    return qv_chroma_location_from_av(AVCHROMA_LOC_UNSPECIFIED);
}

// What the session attached to the buffer: colour, range, siting, pixel
// aspect and fields, as libavcodec's frames give them for software decoding.
void describe_image(qv_image *img, CVPixelBufferRef pb, bool full_range)
{
    qv_image_params &p = img->params;
    int matrix = CVYCbCrMatrixGetIntegerCodePointForString(string_attachment(pb, kCVImageBufferYCbCrMatrixKey));
    int prim = CVColorPrimariesGetIntegerCodePointForString(string_attachment(pb, kCVImageBufferColorPrimariesKey));
    int trc = CVTransferFunctionGetIntegerCodePointForString(string_attachment(pb, kCVImageBufferTransferFunctionKey));
    p.repr.sys = qv_csp_from_av((AVColorSpace)matrix);
    p.repr.levels = full_range ? QV_CSP_LEVELS_PC : QV_CSP_LEVELS_TV;
    p.color.primaries = qv_csp_prim_from_av((AVColorPrimaries)prim);
    p.color.transfer = qv_csp_trc_from_av((AVColorTransferCharacteristic)trc);
    p.chroma_location = chroma_location_of(string_attachment(pb, kCVImageBufferChromaLocationTopFieldKey));
    CFTypeRef aspect = CVBufferGetAttachment(pb, kCVImageBufferPixelAspectRatioKey, nullptr);
    if (aspect && CFGetTypeID(aspect) == CFDictionaryGetTypeID()) {
        p.p_w = int_in((CFDictionaryRef)aspect, kCVImageBufferPixelAspectRatioHorizontalSpacingKey);
        p.p_h = int_in((CFDictionaryRef)aspect, kCVImageBufferPixelAspectRatioVerticalSpacingKey);
    }
    CFTypeRef count = CVBufferGetAttachment(pb, kCVImageBufferFieldCountKey, nullptr);
    int32_t fields = 1;
    if (count && CFGetTypeID(count) == CFNumberGetTypeID())
        CFNumberGetValue((CFNumberRef)count, kCFNumberSInt32Type, &fields);
    if (fields == 2) {
        CFStringRef detail = string_attachment(pb, kCVImageBufferFieldDetailKey);
        bool top_first = detail && CFEqual(detail, kCVImageBufferFieldDetailTemporalTopFirst);
        img->fields |= QV_FIELD_INTERLACED | (top_first ? QV_FIELD_TOP_FIRST : 0);
    }
}

// The frames context for the layout, kept while it stays.
bool update_frames(vd_lavc_state *ctx, int subfmt, int w, int h)
{
    if (ctx->cached_frames_ctx) {
        const AVHWFramesContext *fc = (const AVHWFramesContext *)ctx->cached_frames_ctx->data;
        if (pixfmt2imgfmt(fc->sw_format) == subfmt && fc->width == w && fc->height == h)
            return true;
    }
    av_buffer_unref(&ctx->cached_frames_ctx);
    ctx->cached_frames_ctx = qv_vt_frames_ctx_new(subfmt, w, h);
    if (!ctx->cached_frames_ctx)
        return false;
    // The decoder's reference pictures, plus the frames the output keeps.
    ((AVHWFramesContext *)ctx->cached_frames_ctx->data)->initial_pool_size = 16 + ctx->hwdec_opts->hwdec_extra_frames - 1;
    return true;
}

qv_image *wrap_output(vd_lavc_state *ctx, const vt_output &o, double dts)
{
    CVPixelBufferRef pb = o.image;
    bool full_range = false;
    int subfmt = subformat_of(pb, &full_range);
    int w = (int)CVPixelBufferGetWidth(pb), h = (int)CVPixelBufferGetHeight(pb);
    if (!subfmt || !update_frames(ctx, subfmt, w, h))
        return nullptr;
    qv_image *img = qv_vt_image_wrap(ctx->cached_frames_ctx, pb);
    if (!img)
        return nullptr;
    describe_image(img, pb, full_range);
    img->pts = qv_pts_from_av(av_time(o.pts, ctx->packet_timebase), &ctx->packet_timebase);
    img->dts = dts;
    int64_t duration = av_time(o.duration, ctx->packet_timebase);
    img->pkt_duration = duration != AV_NOPTS_VALUE && duration > 0 ? duration * av_q2d(ctx->packet_timebase) : -1;
    return img;
}

void discard_outputs(vd_vt_session *s)
{
    qv_ptcheck(pthread_mutex_lock(&s->lock));
    for (vt_output &o : s->outputs) {
        if (o.image)
            CVPixelBufferRelease(o.image);
    }
    s->outputs.clear();
    qv_ptcheck(pthread_mutex_unlock(&s->lock));
    s->outstanding = 0;
    s->draining = false;
    s->dts.clear();
}

// Frames still queued in the session are reported invalid, not decoded.
void end_session(vd_vt_session *s);

}  // namespace

void vd_platform_vt_init(vd_lavc_state *ctx, qv_filter *vd)
{
    vd_vt_session *s = new vd_vt_session();
    s->vd = vd;
    qv_mutex_init(&s->lock);
    qv_cond_init(&s->wakeup);
    ctx->vt = s;
}

int vd_platform_vt_send(qv_filter *vd, demux_packet *pkt)
{
    vd_lavc_state *ctx = state_of(vd);
    vd_vt_session *s = ctx->vt;
    if (s->draining)
        return AVERROR_EOF;
    if (!pkt) {
        // A session that cannot finish its frames ends them as invalid, so
        // that the drain never waits for frames that will not come.
        if (s->session && VTDecompressionSessionFinishDelayedFrames(s->session) != noErr)
            end_session(s);
        s->draining = true;
        return 0;
    }
    qv_set_av_packet(ctx->avpkt, pkt, &ctx->packet_timebase);
    if (!s->session && !open_session(vd, ctx->avpkt->data, (size_t)ctx->avpkt->size)) {
        QV_VERBOSE(vd->log, "Hardware decoding of this stream is unsupported?\n");
        ctx->hw_failed = true;
        return 0;
    }
    CMBlockBufferRef block = make_block(s, ctx->avpkt->data, (size_t)ctx->avpkt->size);
    if (!block)
        return AVERROR(ENOMEM);
    CMSampleTimingInfo timing = {
        .duration = ctx->avpkt->duration > 0 ? cm_time(ctx->avpkt->duration, ctx->packet_timebase) : kCMTimeInvalid,
        .presentationTimeStamp = cm_time(ctx->avpkt->pts, ctx->packet_timebase),
        .decodeTimeStamp = cm_time(ctx->avpkt->dts, ctx->packet_timebase),
    };
    size_t size = CMBlockBufferGetDataLength(block);
    CMSampleBufferRef sample = nullptr;
    OSStatus status = CMSampleBufferCreate(nullptr, block, true, nullptr, nullptr, nullptr, 1, 1, &timing, 1, &size,
                                           &sample);
    CFRelease(block);
    if (status != noErr)
        return AVERROR(ENOMEM);
    VTDecodeFrameFlags flags = kVTDecodeFrame_EnableAsynchronousDecompression | kVTDecodeFrame_EnableTemporalProcessing;
    status = VTDecompressionSessionDecodeFrame(s->session, sample, flags, nullptr, nullptr);
    CFRelease(sample);
    if (status != noErr)
        return AVERROR_INVALIDDATA;
    s->outstanding++;
    s->dts.push_back(pkt->dts);
    return 0;
}

int vd_platform_vt_receive(qv_filter *vd, qv_image **out)
{
    vd_lavc_state *ctx = state_of(vd);
    vd_vt_session *s = ctx->vt;
    *out = nullptr;
    qv_ptcheck(pthread_mutex_lock(&s->lock));
    while (s->outputs.empty()) {
        bool done = s->draining && s->outstanding == 0;
        if (done || (!s->draining && s->outstanding < MAX_OUTSTANDING)) {
            qv_ptcheck(pthread_mutex_unlock(&s->lock));
            // As libavcodec's, the end stays until the next flush.
            return done ? AVERROR_EOF : AVERROR(EAGAIN);
        }
        qv_ptcheck(pthread_cond_wait(&s->wakeup, &s->lock));
    }
    vt_output o = s->outputs.front();
    s->outputs.pop_front();
    qv_ptcheck(pthread_mutex_unlock(&s->lock));
    s->outstanding--;
    // Frames come out in presentation order; the decode times keep theirs.
    double dts = QV_NOPTS_VALUE;
    if (!s->dts.empty()) {
        dts = s->dts.front();
        s->dts.pop_front();
    }
    if (o.status == kVTVideoDecoderUnsupportedDataFormatErr) {
        // The hardware decoder cannot output this stream at all.
        QV_VERBOSE(vd->log, "Hardware decoding of this stream is unsupported?\n");
        ctx->hw_failed = true;
        return 0;
    }
    if (o.status != noErr)
        return AVERROR_INVALIDDATA;
    if (!o.image)
        return 0;  // dropped by the decoder
    *out = wrap_output(ctx, o, dts);
    CVPixelBufferRelease(o.image);
    return *out ? 0 : AVERROR(ENOMEM);
}

namespace {

void end_session(vd_vt_session *s)
{
    if (s->session) {
        VTDecompressionSessionInvalidate(s->session);
        CFRelease(s->session);
        s->session = nullptr;
    }
    discard_outputs(s);
}

}  // namespace

// The next packet (a key frame after a seek) starts a new session on the
// same format description.
void vd_platform_vt_flush(vd_lavc_state *ctx)
{
    if (ctx->vt)
        end_session(ctx->vt);
}

void vd_platform_vt_uninit(vd_lavc_state *ctx)
{
    vd_vt_session *s = ctx->vt;
    if (!s)
        return;
    end_session(s);
    if (s->format)
        CFRelease(s->format);
    pthread_cond_destroy(&s->wakeup);
    pthread_mutex_destroy(&s->lock);
    delete s;
    ctx->vt = nullptr;
}
