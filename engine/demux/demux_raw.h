// The option groups of the raw audio and raw video demuxers.
#pragma once

struct m_sub_options;

extern const struct m_sub_options demux_rawaudio_conf;
extern const struct m_sub_options demux_rawvideo_conf;
