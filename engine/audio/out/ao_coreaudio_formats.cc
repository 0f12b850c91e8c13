// Stream formats of the CoreAudio-family outputs: the ASBD for the output's
// format, comparisons and the choice of the best available one, and the
// synchronous change of a stream's physical format.
#include <errno.h>
#include <math.h>
#include <time.h>
#include <string.h>

#include "audio/format.h"
#include "audio/out/ao_coreaudio_utils.h"
#include "common/common.h"
#include "common/msg.h"
#include "osdep/timer.h"
#include "ta/ta.h"

namespace {

void fill_asbd_raw(AudioStreamBasicDescription *asbd, int format, int samplerate, int num_channels)
{
    *asbd = AudioStreamBasicDescription{};
    asbd->mSampleRate = samplerate;
    asbd->mFormatID = af_fmt_is_spdif(format) ? kAudioFormat60958AC3 : kAudioFormatLinearPCM;
    asbd->mChannelsPerFrame = num_channels;
    asbd->mBitsPerChannel = af_fmt_to_bytes(format) * 8;
    asbd->mFormatFlags = kAudioFormatFlagIsPacked;
    int channels_per_buffer = num_channels;
    if (af_fmt_is_planar(format)) {
        asbd->mFormatFlags |= kAudioFormatFlagIsNonInterleaved;
        channels_per_buffer = 1;
    }
    if (af_fmt_is_float(format))
        asbd->mFormatFlags |= kAudioFormatFlagIsFloat;
    else if (!af_fmt_is_unsigned(format))
        asbd->mFormatFlags |= kAudioFormatFlagIsSignedInteger;
    asbd->mFramesPerPacket = 1;
    asbd->mBytesPerPacket = asbd->mBytesPerFrame = channels_per_buffer * asbd->mBitsPerChannel / 8;
}

// A value at or above the wanted one is better when the old one was below
// it or when it is closer from above; one below only when the old one was
// below too and the new one is higher.
bool value_is_better(double req, double old, double new_)
{
    if (new_ >= req)
        return old < req || new_ <= old;
    return old < req && new_ >= old;
}

const AudioObjectPropertyAddress physical_format_address = {
    kAudioStreamPropertyPhysicalFormat, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain};

// Waits for the device to report the wanted format, at most until `deadline_ns`.
bool wait_for_format(struct ao *ao, coreaudio_format_sync *sync, AudioStreamID stream,
                     const AudioStreamBasicDescription *wanted, int64_t deadline_ns)
{
    while (true) {
        AudioStreamBasicDescription actual;
        OSStatus err = ca_get(stream, kAudioObjectPropertyScopeGlobal, kAudioStreamPropertyPhysicalFormat,
                              sizeof(actual), &actual);
        if (!CHECK_CA_WARN("could not retrieve physical format"))
            return false;
        if (ca_asbd_equals(wanted, &actual))
            return true;
        struct timespec until = {(time_t)(deadline_ns / 1000000000), (long)(deadline_ns % 1000000000)};
        if (pthread_cond_timedwait(&sync->format_changed, &sync->format_lock, &until) == ETIMEDOUT) {
            QV_VERBOSE(ao->log, "reached timeout\n");
            return false;
        }
    }
}

// The clock a statically initialised condition waits on, in nanoseconds.
int64_t cond_clock_ns(void)
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return (int64_t)now.tv_sec * 1000000000 + now.tv_nsec;
}

} // namespace

void ca_fill_asbd(struct ao *ao, AudioStreamBasicDescription *asbd)
{
    fill_asbd_raw(asbd, ao->format, ao->samplerate, ao->channels.num);
}

bool ca_formatid_is_compressed(uint32_t formatid)
{
    switch (formatid) {
    case AUDIO_FOURCC('I', 'A', 'C', '3'):
    case AUDIO_FOURCC('i', 'a', 'c', '3'):
    case kAudioFormatAC3:
    case kAudioFormat60958AC3:
        return true;
    }
    return false;
}

bool ca_asbd_equals(const AudioStreamBasicDescription *a, const AudioStreamBasicDescription *b)
{
    uint32_t flags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsBigEndian | kAudioFormatFlagIsSignedInteger |
                     kAudioFormatFlagIsPacked;
    bool spdif = ca_formatid_is_compressed(a->mFormatID) && ca_formatid_is_compressed(b->mFormatID);
    if ((a->mFormatFlags & flags) != (b->mFormatFlags & flags) || a->mBitsPerChannel != b->mBitsPerChannel)
        return false;
    return (a->mFormatID == b->mFormatID || spdif) &&
           (spdif || (a->mBytesPerPacket == b->mBytesPerPacket && a->mChannelsPerFrame == b->mChannelsPerFrame)) &&
           a->mSampleRate == b->mSampleRate;
}

bool ca_asbd_is_better(const AudioStreamBasicDescription *req, const AudioStreamBasicDescription *old,
                       const AudioStreamBasicDescription *new_)
{
    if (new_->mChannelsPerFrame > QV_NUM_CHANNELS)
        return false;
    if (old->mChannelsPerFrame > QV_NUM_CHANNELS)
        return true;
    if (req->mFormatID != new_->mFormatID)
        return false;
    if (req->mFormatID != old->mFormatID)
        return true;
    return value_is_better(req->mBitsPerChannel, old->mBitsPerChannel, new_->mBitsPerChannel) &&
           value_is_better(req->mSampleRate, old->mSampleRate, new_->mSampleRate) &&
           value_is_better(req->mChannelsPerFrame, old->mChannelsPerFrame, new_->mChannelsPerFrame);
}

int ca_asbd_to_qv_format(const AudioStreamBasicDescription *asbd)
{
    for (int fmt = 1; fmt < AF_FORMAT_COUNT; fmt++) {
        AudioStreamBasicDescription mp_asbd;
        fill_asbd_raw(&mp_asbd, fmt, (int)asbd->mSampleRate, asbd->mChannelsPerFrame);
        if (ca_asbd_equals(&mp_asbd, asbd))
            return af_fmt_is_spdif(fmt) ? AF_FORMAT_S_AC3 : fmt;
    }
    return 0;
}

void ca_print_asbd(struct ao *ao, const char *description, const AudioStreamBasicDescription *asbd)
{
    uint32_t flags = asbd->mFormatFlags;
    char tag[32];
    int qv_format = ca_asbd_to_qv_format(asbd);
    const char *format = qv_format ? af_fmt_to_str(qv_format) : "-";
    QV_VERBOSE(ao->log, "%s %7.1fHz %ubit %s [%u][%ubpp][%ufbp][%ubpf][%uch] %s %s %s%s%s%s (%s)\n", description,
               asbd->mSampleRate, (unsigned)asbd->mBitsPerChannel,
               ca_fourcc_str(tag, sizeof(tag), asbd->mFormatID), (unsigned)flags,
               (unsigned)asbd->mBytesPerPacket, (unsigned)asbd->mFramesPerPacket, (unsigned)asbd->mBytesPerFrame,
               (unsigned)asbd->mChannelsPerFrame, (flags & kAudioFormatFlagIsFloat) ? "float" : "int",
               (flags & kAudioFormatFlagIsBigEndian) ? "BE" : "LE",
               (flags & kAudioFormatFlagIsSignedInteger) ? "S" : "U",
               (flags & kAudioFormatFlagIsPacked) ? " packed" : "",
               (flags & kAudioFormatFlagIsAlignedHigh) ? " aligned" : "",
               (flags & kAudioFormatFlagIsNonInterleaved) ? " P" : "", format);
}

bool ca_get_physical_formats(struct ao *ao, int level, AudioStreamID stream, AudioStreamRangedDescription **formats,
                             size_t *n_formats)
{
    *formats = nullptr;
    *n_formats = 0;
    OSStatus err = ca_get_ary(stream, kAudioObjectPropertyScopeGlobal, kAudioStreamPropertyAvailablePhysicalFormats,
                              sizeof(AudioStreamRangedDescription), (void **)formats, n_formats);
    return check_ca_st(ao, level, err, "could not get number of stream formats");
}

void ca_pick_physical_format(struct ao *ao, const AudioStreamRangedDescription *formats, size_t n_formats,
                             const AudioStreamBasicDescription *wanted, AudioStreamBasicDescription *best)
{
    *best = AudioStreamBasicDescription{};
    for (size_t j = 0; j < n_formats; j++) {
        const AudioStreamBasicDescription *f = &formats[j].mFormat;
        ca_print_asbd(ao, "- ", f);
        if (!best->mFormatID || ca_asbd_is_better(wanted, best, f))
            *best = *f;
    }
}

bool ca_best_physical_format(struct ao *ao, int level, AudioStreamID stream, const AudioStreamBasicDescription *wanted,
                             AudioStreamBasicDescription *best)
{
    AudioStreamRangedDescription *formats;
    size_t n_formats;
    *best = AudioStreamBasicDescription{};
    if (!ca_get_physical_formats(ao, level, stream, &formats, &n_formats))
        return false;
    ca_pick_physical_format(ao, formats, n_formats, wanted, best);
    ta_free(formats);
    return true;
}

OSStatus ca_change_format_listener(AudioObjectID, uint32_t, const AudioObjectPropertyAddress[], void *data)
{
    coreaudio_format_sync *sync = (coreaudio_format_sync *)data;
    pthread_mutex_lock(&sync->format_lock);
    pthread_cond_broadcast(&sync->format_changed);
    pthread_mutex_unlock(&sync->format_lock);
    return noErr;
}

bool ca_change_physical_format_sync(struct ao *ao, AudioStreamID stream, AudioStreamBasicDescription change_format)
{
    coreaudio_format_sync *sync = (coreaudio_format_sync *)ao->priv;
    bool format_set = false;
    ca_print_asbd(ao, "setting stream physical format:", &change_format);

    AudioStreamBasicDescription prev_format;
    OSStatus err = ca_get(stream, kAudioObjectPropertyScopeGlobal, kAudioStreamPropertyPhysicalFormat,
                          sizeof(prev_format), &prev_format);
    if (!CHECK_CA_ERROR("can't get current physical format"))
        return false;
    ca_print_asbd(ao, "format in use before switching:", &prev_format);

    err = AudioObjectAddPropertyListener(stream, &physical_format_address, ca_change_format_listener, sync);
    if (!CHECK_CA_ERROR("can't add property listener during format change"))
        return false;

    pthread_mutex_lock(&sync->format_lock);
    int64_t deadline = cond_clock_ns() + 2000000000;
    err = ca_set(stream, kAudioObjectPropertyScopeGlobal, kAudioStreamPropertyPhysicalFormat, sizeof(change_format),
                 &change_format);
    CHECK_CA_WARN("error changing physical format");
    format_set = wait_for_format(ao, sync, stream, &change_format, deadline);
    pthread_mutex_unlock(&sync->format_lock);

    AudioStreamBasicDescription actual_format = {};
    ca_get(stream, kAudioObjectPropertyScopeGlobal, kAudioStreamPropertyPhysicalFormat, sizeof(actual_format),
           &actual_format);
    ca_print_asbd(ao, "actual format in use:", &actual_format);
    if (!format_set) {
        QV_WARN(ao->log, "changing physical format failed\n");
        err = ca_set(stream, kAudioObjectPropertyScopeGlobal, kAudioStreamPropertyPhysicalFormat,
                     sizeof(prev_format), &prev_format);
        CHECK_CA_WARN("error restoring physical format");
    }

    err = AudioObjectRemovePropertyListener(stream, &physical_format_address, ca_change_format_listener, sync);
    CHECK_CA_ERROR("can't remove property listener");
    return format_set;
}
