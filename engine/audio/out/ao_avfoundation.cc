// The "avfoundation" output: PCM through a sample-buffer audio renderer on a
// render synchronizer. The renderer asks for data on a private serial queue;
// each request reads 100 ms with ao_read_data and enqueues it as a sample
// buffer stamped on the synchronizer's timeline. Pause and resume set the
// synchronizer's rate; a system notification restarts the renderer.
#include <AVFoundation/AVFoundation.hpp>
#include <dispatch/dispatch.h>
#include <stdlib.h>

#include <atomic>

#include "audio/format.h"
#include "audio/out/ao_coreaudio_chmap.h"
#include "audio/out/ao_coreaudio_utils.h"
#include "audio/out/internal.h"
#include "common/msg.h"
#include "osdep/timer.h"
#include "ta/ta.h"

namespace {

struct AVObserver;

struct priv {
    AV::SampleBufferAudioRenderer *renderer;
    AV::SampleBufferRenderSynchronizer *synchronizer;
    dispatch_queue_t queue;
    CMAudioFormatDescriptionRef format_description;
    AVObserver *observer;
    // Written by the request block and by start, which the player may call
    // while the block that saw the end of data finishes.
    std::atomic<int64_t> next_pts_ns;
};

priv *P(ao *ao)
{
    return (priv *)ao->priv;
}

void stop(ao *ao);
void start(ao *ao);

// Restarts the renderer when the system changed its output or flushed it.
struct AVObserver {
    struct ao *ao;
    NS::Object *tokens[2];
    static AVObserver *initWithAO(struct ao *ao) { return new AVObserver{ao, {}}; }
    void handleRestartNotification(const NS::Notification &notification)
    {
        QV_WARN(ao->log, "restarting due to system notification; this will cause desync\n");
        QV_VERBOSE(ao->log, "notification name: %s\n", notification.name.c_str());
        stop(ao);
        start(ao);
    }
};

int64_t to_ns(CMTime t)
{
    return CMTimeConvertScale(t, 1000000000, kCMTimeRoundingMethod_RoundHalfAwayFromZero).value;
}

int64_t frames_to_ns(ao *ao, int frames)
{
    return to_ns(CMTimeMake(frames, ao->samplerate));
}

// Wraps `got` frames of `data` (which it takes over) and enqueues them at
// `start_ns`. False after asking for a reload.
bool enqueue(ao *ao, void *data, int n, int got, int64_t start_ns)
{
    priv *p = P(ao);
    CMBlockBufferRef bb = nullptr;
    OSStatus err = CMBlockBufferCreateWithMemoryBlock(nullptr, data, (size_t)n * ao->sample_stride, kCFAllocatorMalloc,
                                                      nullptr, 0, (size_t)got * ao->sample_stride, 0, &bb);
    if (err != noErr) {
        QV_FATAL(ao->log, "failed to create block buffer\n");
        QV_VERBOSE(ao->log, "CMBlockBufferCreateWithMemoryBlock returned %d\n", (int)err);
        ao_request_reload(ao);
        return false;
    }
    CMSampleTimingInfo timing = {
        .duration = CMTimeMake(1, ao->samplerate),
        .presentationTimeStamp = CMTimeMake(start_ns, 1000000000),
        .decodeTimeStamp = kCMTimeInvalid,
    };
    size_t sample_size = (size_t)ao->sample_stride;
    CMSampleBufferRef sb = nullptr;
    err = CMSampleBufferCreateReady(nullptr, bb, p->format_description, got, 1, &timing, 1, &sample_size, &sb);
    CFRelease(bb);
    if (err != noErr) {
        QV_FATAL(ao->log, "failed to create sample buffer\n");
        QV_VERBOSE(ao->log, "CMSampleBufferCreateReady returned %d\n", (int)err);
        ao_request_reload(ao);
        return false;
    }
    p->renderer->enqueueSampleBuffer(sb);
    CFRelease(sb);
    p->next_pts_ns = start_ns + frames_to_ns(ao, got);
    return true;
}

void feed(ao *ao)
{
    priv *p = P(ao);
    int n = ao->samplerate / 10;
    void *data = malloc((size_t)n * ao->sample_stride);
    if (!data)
        return;
    int64_t current = p->synchronizer ? to_ns(p->synchronizer->currentTime()) : 0;
    int64_t now = qv_time_ns();
    int64_t next = p->next_pts_ns.load();
    int64_t start_ns = next > current ? next : current;
    int64_t end = now + (start_ns - current) + frames_to_ns(ao, n);
    bool eof = false;
    void *planes[1] = {data};
    int got = ao_read_data(ao, planes, n, end, &eof, false, true);
    if (eof) {
        p->renderer->stopRequestingMediaData();
        ao_stop_streaming(ao);
    }
    if (got > 0)
        enqueue(ao, data, n, got, start_ns); // the block buffer freed the memory
    else
        free(data);
}

void start(ao *ao)
{
    priv *p = P(ao);
    p->next_pts_ns = -1;
    p->synchronizer->setRate(1.0f);
    p->renderer->requestMediaDataWhenReadyOnQueue(p->queue, [ao] { feed(ao); });
}

void stop(ao *ao)
{
    priv *p = P(ao);
    dispatch_sync(p->queue, [p] {
        p->renderer->stopRequestingMediaData();
        p->renderer->flush();
        p->synchronizer->setRate(0.0f);
    });
}

bool set_pause(ao *ao, bool paused)
{
    P(ao)->synchronizer->setRate(paused ? 0.0f : 1.0f);
    return true;
}

int control(ao *ao, enum aocontrol cmd, void *arg)
{
    priv *p = P(ao);
    switch (cmd) {
    case AOCONTROL_GET_VOLUME:
        *(float *)arg = p->renderer->volume() * 100.0f;
        return CONTROL_OK;
    case AOCONTROL_SET_VOLUME:
        p->renderer->setVolume(*(float *)arg / 100.0f);
        return CONTROL_OK;
    case AOCONTROL_GET_MUTE:
        *(bool *)arg = p->renderer->isMuted();
        return CONTROL_OK;
    case AOCONTROL_SET_MUTE:
        p->renderer->setMuted(*(bool *)arg);
        return CONTROL_OK;
    default:
        return CONTROL_UNKNOWN;
    }
}

void release_objects(priv *p)
{
    if (p->renderer)
        p->renderer->release();
    if (p->synchronizer)
        p->synchronizer->release();
    if (p->queue)
        dispatch_release(p->queue);
    if (p->format_description)
        CFRelease(p->format_description);
    p->renderer = nullptr;
    p->synchronizer = nullptr;
    p->queue = nullptr;
    p->format_description = nullptr;
}

void uninit(ao *ao)
{
    priv *p = P(ao);
    stop(ao);
    for (NS::Object *token : p->observer->tokens)
        NS::NotificationCenter::defaultCenter()->removeObserver(token);
    delete p->observer;
    release_objects(p);
}

bool create_objects(ao *ao)
{
    priv *p = P(ao);
    p->renderer = AV::SampleBufferAudioRenderer::alloc()->init();
    if (!p->renderer) {
        QV_FATAL(ao->log, "failed to create audio renderer\n");
        QV_VERBOSE(ao->log, "AVSampleBufferAudioRenderer failed to initialize\n");
        return false;
    }
    p->synchronizer = AV::SampleBufferRenderSynchronizer::alloc()->init();
    if (!p->synchronizer) {
        QV_FATAL(ao->log, "failed to create rendering synchronizer\n");
        QV_VERBOSE(ao->log, "AVSampleBufferRenderSynchronizer failed to initialize\n");
        return false;
    }
    dispatch_queue_attr_t attr =
        dispatch_queue_attr_make_with_qos_class(DISPATCH_QUEUE_SERIAL, QOS_CLASS_USER_INTERACTIVE, 0);
    p->queue = dispatch_queue_create("avfoundation event", attr);
    if (!p->queue) {
        QV_FATAL(ao->log, "failed to create dispatch queue\n");
        QV_VERBOSE(ao->log, "dispatch_queue_create failed\n");
        return false;
    }
    return true;
}

bool create_format_description(ao *ao)
{
    priv *p = P(ao);
    AudioStreamBasicDescription asbd;
    ca_fill_asbd(ao, &asbd);
    size_t layout_size = 0;
    AudioChannelLayout *layout = ca_get_acl(ao, &layout_size);
    OSStatus err = CMAudioFormatDescriptionCreate(nullptr, &asbd, layout_size, layout, 0, nullptr, nullptr,
                                                  &p->format_description);
    ta_free(layout);
    if (err != noErr) {
        QV_FATAL(ao->log, "failed to create audio format description\n");
        QV_VERBOSE(ao->log, "CMAudioFormatDescriptionCreate returned %d\n", (int)err);
        return false;
    }
    return true;
}

void observe_restarts(ao *ao)
{
    priv *p = P(ao);
    const char *names[2] = {AV::SampleBufferAudioRendererOutputConfigurationDidChangeNotification,
                            AV::SampleBufferAudioRendererWasFlushedAutomaticallyNotification};
    AVObserver *obs = AVObserver::initWithAO(ao);
    for (int n = 0; n < 2; n++) {
        obs->tokens[n] = NS::NotificationCenter::defaultCenter()->addObserver(
            names[n], p->renderer, nullptr, [obs](const NS::Notification &note) { obs->handleRestartNotification(note); });
    }
    p->observer = obs;
}

int init(ao *ao)
{
    priv *p = P(ao);
    if (!create_objects(ao))
        goto fail;
    if (ao->device && ao->device[0]) {
        NS::String *uid = NS::String::alloc()->init(ao->device, NS::UTF8StringEncoding);
        p->renderer->setAudioOutputDeviceUniqueID(uid);
        uid->release();
    }
    p->synchronizer->addRenderer(p->renderer);
    p->synchronizer->setDelaysRateChangeUntilHasSufficientMediaData(false);
    if (af_fmt_is_spdif(ao->format)) {
        QV_FATAL(ao->log, "avfoundation does not support SPDIF\n");
        QV_FATAL(ao->log, "please use coreaudio_exclusive instead\n");
        goto fail;
    }
    ao->format = af_fmt_from_planar(ao->format);
    if (!create_format_description(ao))
        goto fail;
    ao->device_buffer_size = ao->samplerate * 2;
    observe_restarts(ao);
    return 1;

fail:
    release_objects(p);
    return -2;
}

} // namespace

const struct ao_driver audio_out_avfoundation = {
    .name = "avfoundation",
    .description = "AVFoundation AVSampleBufferAudioRenderer",
    .init = init,
    .control = control,
    .uninit = uninit,
    .reset = stop,
    .set_pause = set_pause,
    .start = start,
    .list_devices = ca_get_device_list,
    .priv_size = sizeof(priv),
};
