// The protocol handlers of the stream registry, in the order they are tried,
// and what the handlers share.
#pragma once

#include "stream/stream.h"

extern const struct stream_info stream_info_qov;
extern const struct stream_info stream_info_avdevice;
extern const struct stream_info stream_info_memory;
extern const struct stream_info stream_info_null;
extern const struct stream_info stream_info_mf;
extern const struct stream_info stream_info_edl;
extern const struct stream_info stream_info_file;
extern const struct stream_info stream_info_slice;
extern const struct stream_info stream_info_fd;
extern const struct stream_info stream_info_cb;
extern const struct stream_info stream_info_ffmpeg;
extern const struct stream_info stream_info_ffmpeg_unsafe;

// The registry in probe order.
extern const struct stream_info *const stream_list[];
extern const int stream_list_count;

// Options of the libavformat handlers, shared with the libavformat demuxer.
extern const struct m_sub_options stream_lavf_conf;

// The values of an option group; the group's defaults when the player has
// no option storage.
void *stream_get_config_group(void *ta_parent, struct qov_global *global, const struct m_sub_options *group);

// Ring management shared with the handlers that reposition their stream.
bool stream_resize_buffer(struct stream *s, uint32_t keep, uint32_t new_size);
