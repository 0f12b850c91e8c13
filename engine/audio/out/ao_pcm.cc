// The "pcm" output: writes the samples to a raw PCM file or a WAVE file
// whose header is rewritten with the real data length at close. Every write
// is checked: after an error nothing more is written, and the header counts
// only the whole sample frames that reached the file.
#include <errno.h>
#include <fcntl.h>
#include <stddef.h>
#include <string.h>
#include <unistd.h>

#include "audio/chmap_sel.h"
#include "audio/format.h"
#include "audio/out/internal.h"
#include "audio/out/wav_header.h"
#include "common/msg.h"
#include "options/m_option.h"
#include "options/path.h"
#include "ta/ta.h"

namespace {

struct priv {
    char *file = {};
    bool waveheader = {};
    bool append = {};
    uint64_t data_length = {};
    int file_handle = -1;
    off_t header_offset = {};  // where the WAVE header starts (the end of an appended file)
    bool failed = {};          // a write failed; nothing more is written
    char *path = {};
};

priv *P(ao *ao)
{
    return (priv *)ao->priv;
}

int wave_format(int format)
{
    switch (format) {
    case AF_FORMAT_U8:
    case AF_FORMAT_S16:
    case AF_FORMAT_S32:
    case AF_FORMAT_FLOAT:
        return format;
    default:
        return af_fmt_is_spdif(format) ? format : AF_FORMAT_S16;
    }
}

// Opens the file; a default name is created exclusively so that no existing
// file is ever replaced by it.
int open_output(priv *p, bool default_name)
{
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
    if (!p->append)
        flags |= default_name ? O_EXCL : O_TRUNC;
    return open(p->path, flags, 0666);
}

bool write_header(ao *ao, uint64_t data_length)
{
    priv *p = P(ao);
    uint8_t header[WAV_HEADER_SIZE];
    wav_header_fill(header, ao, data_length);
    return pwrite(p->file_handle, header, sizeof(header), p->header_offset) == (ssize_t)sizeof(header);
}

int init(ao *ao)
{
    priv *p = P(ao);
    bool default_name = !p->file || !p->file[0];
    p->path = default_name ? ta_xstrdup(ao, p->waveheader ? "audiodump.wav" : "audiodump.pcm")
                           : qv_get_user_path(ao, ao->global, p->file);
    ao->format = af_fmt_from_planar(ao->format);
    if (p->waveheader)
        ao->format = wave_format(ao->format);
    qv_chmap_sel sel = {};
    qv_chmap_sel_add_waveext(&sel);
    if (!ao_chmap_sel_adjust(ao, &sel, &ao->channels))
        return -1;
    ao->bytes_per_second = (int64_t)ao->channels.num * ao->samplerate * af_fmt_to_bytes(ao->format);
    QV_INFO(ao->log, "File: %s (%s)\nPCM: Samplerate: %d Hz Channels: %d Format: %s\n", p->path,
            p->waveheader ? "WAVE" : "RAW PCM", ao->samplerate, ao->channels.num, af_fmt_to_str(ao->format));
    p->file_handle = open_output(p, default_name);
    if (p->file_handle < 0) {
        QV_ERR(ao->log, "Failed to open %s for writing!\n", p->path);
        return -1;
    }
    // Appending starts at the end; a WAVE header then starts there too.
    p->header_offset = lseek(p->file_handle, 0, SEEK_END);
    if (p->waveheader && (!write_header(ao, 0x7FFFF000) ||
                          lseek(p->file_handle, WAV_HEADER_SIZE, SEEK_CUR) < 0)) {
        QV_ERR(ao->log, "Failed to open %s for writing!\n", p->path);
        close(p->file_handle);
        p->file_handle = -1;
        return -1;
    }
    ao->untimed = true;
    ao->device_buffer_size = 65536;
    return 0;
}

// Cuts a partly written sample frame off the end, so that the file holds
// whole frames only.
void keep_whole_frames(ao *ao)
{
    priv *p = P(ao);
    int block = af_fmt_to_bytes(ao->format) * ao->channels.num;
    uint64_t whole = p->data_length / block * block;
    if (whole != p->data_length) {
        off_t data_start = p->header_offset + (p->waveheader ? WAV_HEADER_SIZE : 0);
        if (ftruncate(p->file_handle, data_start + (off_t)whole) == 0)
            p->data_length = whole;
    }
}

bool write_samples(ao *ao, void **data, int samples)
{
    priv *p = P(ao);
    if (p->failed)
        return true;  // the failure was reported once; the rest is dropped
    const uint8_t *buf = (const uint8_t *)data[0];
    size_t left = (size_t)samples * ao->sample_stride;
    while (left) {
        ssize_t n = write(p->file_handle, buf, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            QV_ERR(ao->log, "Failed to write to %s: %s\n", p->path, n < 0 ? strerror(errno) : "nothing written");
            p->failed = true;
            keep_whole_frames(ao);
            return false;
        }
        p->data_length += n;
        buf += n;
        left -= n;
    }
    return true;
}

void get_state(ao *ao, qv_pcm_state *state)
{
    state->free_samples = ao->device_buffer_size;
    state->queued_samples = 0;
    state->delay = 0;
    state->playing = false;
}

void uninit(ao *ao)
{
    priv *p = P(ao);
    if (p->file_handle < 0)
        return;
    if (p->waveheader) {
        uint64_t length = p->data_length;
        if (length > 0xFFFFF000) {
            QV_ERR(ao->log, "File larger than allowed for WAV files, may play truncated!\n");
            length = 0xFFFFF000;
        }
        if (!write_header(ao, length))
            QV_ERR(ao->log, "Could not seek to start, WAV size headers not updated!\n");
    }
    close(p->file_handle);
    p->file_handle = -1;
}

void nothing(ao *)
{
}

bool set_pause(ao *, bool)
{
    return true;
}

const m_option options[] = {
    {.name = "file", .type = &m_option_type_string, .offset = (int)offsetof(priv, file)},
    {.name = "waveheader", .type = &m_option_type_bool, .offset = (int)offsetof(priv, waveheader)},
    {.name = "append", .type = &m_option_type_bool, .offset = (int)offsetof(priv, append)},
    {},
};

const priv defaults = {
    .waveheader = true,
};

} // namespace

const struct ao_driver audio_out_pcm = {
    .name = "pcm",
    .description = "RAW PCM/WAVE file writer audio output",
    .init = init,
    .uninit = uninit,
    .reset = nothing,
    .set_pause = set_pause,
    .start = nothing,
    .write = write_samples,
    .get_state = get_state,
    .priv_size = sizeof(priv),
    .priv_defaults = &defaults,
    .options = options,
    .options_prefix = "ao-pcm",
};
