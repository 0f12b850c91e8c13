// What the CoreAudio-family outputs share: property access with uniform
// error reporting, device selection and listing, stream formats and their
// choice, latency arithmetic and the synchronous physical format change.
#pragma once

#include <AudioToolbox/AudioToolbox.h>
#include <CoreAudio/HostTime.h>
#include <pthread.h>

#include "audio/out/ao.h"

struct qv_log;

// Both CoreAudio outputs' private records begin with these two fields; the
// physical format change waits on them.
struct coreaudio_format_sync {
    pthread_mutex_t format_lock;
    pthread_cond_t format_changed;
};
// Their static initialisers, which the drivers' default records carry: zero
// bytes are no valid mutex or condition on every system.
#define COREAUDIO_FORMAT_SYNC_INIT {PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER}

// A CoreAudio code (big-endian four characters in a number) as text.
char *ca_fourcc_str(char *buf, size_t buf_size, uint32_t code);

// True for status 0; else logs "message (code/number)" at `level` and
// answers false. A null `ao` only answers.
bool check_ca_st(struct ao *ao, int level, OSStatus code, const char *message);
#define CHECK_CA_ERROR(message) check_ca_st(ao, QV_MSGL_ERR, err, message)
#define CHECK_CA_WARN(message) check_ca_st(ao, QV_MSGL_WARN, err, message)

OSStatus ca_get(AudioObjectID id, AudioObjectPropertyScope scope, AudioObjectPropertySelector selector,
                uint32_t size, void *data);
OSStatus ca_set(AudioObjectID id, AudioObjectPropertyScope scope, AudioObjectPropertySelector selector,
                uint32_t size, void *data);
// Reads a variable-size property into a zeroed allocation (engine allocator,
// no parent); *count = size / element_size.
OSStatus ca_get_ary(AudioObjectID id, AudioObjectPropertyScope scope, AudioObjectPropertySelector selector,
                    uint32_t element_size, void **data, size_t *count);
OSStatus ca_get_str(AudioObjectID id, AudioObjectPropertyScope scope, AudioObjectPropertySelector selector,
                    char **data);
OSStatus ca_settable(AudioObjectID id, AudioObjectPropertyScope scope, AudioObjectPropertySelector selector,
                     Boolean *settable);

CFStringRef cfstr_from_cstr(const char *str);
char *cfstr_get_cstr(CFStringRef cfstr);

OSStatus ca_select_device(struct ao *ao, char *name, AudioDeviceID *device);
void ca_get_device_list(struct ao *ao, struct ao_device_list *list);

void ca_fill_asbd(struct ao *ao, AudioStreamBasicDescription *asbd);
bool ca_formatid_is_compressed(uint32_t formatid);
bool ca_asbd_equals(const AudioStreamBasicDescription *a, const AudioStreamBasicDescription *b);
bool ca_asbd_is_better(const AudioStreamBasicDescription *req, const AudioStreamBasicDescription *old,
                       const AudioStreamBasicDescription *new_);
int ca_asbd_to_qv_format(const AudioStreamBasicDescription *asbd);
// Reads a stream's available physical formats (an array the caller frees
// with ta_free). False when they cannot be read ("could not get number of
// stream formats" at `level`).
bool ca_get_physical_formats(struct ao *ao, int level, AudioStreamID stream, AudioStreamRangedDescription **formats,
                             size_t *n_formats);
// Prints each format ("- ") and picks the best for `wanted` (the first, then
// any that is better); best->mFormatID is 0 when there are none.
void ca_pick_physical_format(struct ao *ao, const AudioStreamRangedDescription *formats, size_t n_formats,
                             const AudioStreamBasicDescription *wanted, AudioStreamBasicDescription *best);
// Both of the above for one stream.
bool ca_best_physical_format(struct ao *ao, int level, AudioStreamID stream, const AudioStreamBasicDescription *wanted,
                             AudioStreamBasicDescription *best);
void ca_print_asbd(struct ao *ao, const char *description, const AudioStreamBasicDescription *asbd);

int64_t ca_frames_to_ns(struct ao *ao, uint32_t frames);
int64_t ca_get_latency(const AudioTimeStamp *ts);
// When the last of frames rendered for the time stamp will be heard (in
// qv_time_ns): now + latency_ns + the stamp's distance to now (ca_get_latency)
// + the frames' duration, with a single clock read for the device thread.
int64_t ca_render_end_ns(struct ao *ao, const AudioTimeStamp *ts, int64_t latency_ns, uint32_t frames);
int64_t ca_get_device_latency_ns(struct ao *ao, AudioDeviceID device);

// The output's private record must begin with coreaudio_format_sync.
bool ca_change_physical_format_sync(struct ao *ao, AudioStreamID stream, AudioStreamBasicDescription change_format);
OSStatus ca_change_format_listener(AudioObjectID object, uint32_t num_addresses,
                                   const AudioObjectPropertyAddress addresses[], void *data);
