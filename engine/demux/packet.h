// Demux packets: one unit of compressed data (a frame's bitstream, a subtitle
// event, or a wrapped decoded frame). The payload and its side data live in
// an AVPacket the packet owns, so payloads are shared by reference.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

struct AVBufferRef;
struct AVPacket;
struct demux_packet_pool;
struct qv_codec_params;

// Bytes of zeros kept behind every payload (libavcodec's input margin).
#define DEMUX_PACKET_PADDING 64

struct demux_packet {
    double pts;      // seconds; QV_NOPTS_VALUE when none
    double dts;      // seconds; QV_NOPTS_VALUE when none
    double duration; // seconds; -1 when absent
    int64_t pos;     // byte position in the source; -1 when absent
    // Start of the payload; for a cached packet the file position of its
    // record in the on-disk cache, stored in the pointer.
    unsigned char *buffer;
    size_t len;      // payload length; 0 when cached
    int stream;      // stream index; -1 until the front end assigns it
    bool keyframe;

    bool backward_restart : 1;   // backward playback: restart point
    bool backward_preroll : 1;   // backward playback: decode only to prime the decoder
    bool is_cached : 1;          // payload lives in the on-disk cache
    bool is_wrapped_avframe : 1; // payload is a wrapped decoded AVFrame

    // Packets from a timeline segment: codec of the segment's source stream
    // and the window whose decoded output is kept.
    bool from_segment;
    struct qv_codec_params *codec;
    double clip_start, clip_end;

    // State of the subtitle decoders.
    int sub_state;          // -1 at creation
    bool seen;              // the text subtitle decoder saw this packet already
    int seen_pos;           // its place in that decoder's list of seen packets
    double subtitle_duration;

    struct demux_packet *next;  // link in queues and the pool's free list
    struct AVPacket *avpacket;  // owner of payload and side data
    uint64_t queue_offset;      // bytes queued in front of this packet
};

// Constructors: the pool may be null; a packet comes from the pool's free
// list when it has one. Null on failure or when a size is over the limit.
struct demux_packet *new_demux_packet(struct demux_packet_pool *pool, size_t len);
struct demux_packet *new_demux_packet_from(struct demux_packet_pool *pool, const void *data, size_t len);
struct demux_packet *new_demux_packet_from_avpacket(struct demux_packet_pool *pool, struct AVPacket *avpkt);
struct demux_packet *new_demux_packet_from_buf(struct demux_packet_pool *pool, struct AVBufferRef *buf);
struct demux_packet *demux_copy_packet(struct demux_packet_pool *pool, struct demux_packet *dp);

// Timing, position, stream, flags and segment data; not the payload.
void demux_packet_copy_attribs(struct demux_packet *dst, struct demux_packet *src);
// Cuts the payload (never grows it) and zeroes the padding behind the new end.
void demux_packet_shorten(struct demux_packet *dp, size_t len);
// Drops the payload; the attributes stay.
void demux_packet_unref_contents(struct demux_packet *dp);
void free_demux_packet(struct demux_packet *dp);

// Skip-samples side data (samples to drop at the start and the end); 0 or -1.
int demux_packet_set_padding(struct demux_packet *dp, int start, int end);
// A Matroska block addition as side data (HDR10+ messages parsed); 0 or -1.
int demux_packet_add_blockadditional(struct demux_packet *dp, uint64_t id, const void *data, size_t size);

// The memory a packet costs, for the demuxer's byte budgets.
size_t demux_packet_estimate_total_size(struct demux_packet *dp);
