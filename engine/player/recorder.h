// The stream recorder: remuxes demuxed packets into a new file, one sink
// per stream given at creation. The demuxer front end keeps a recorder for
// its stream-record option; the player's recording code implements these.
#pragma once

struct demux_attachment;
struct demux_packet;
struct qov_global;
struct sh_stream;
struct qv_recorder;
struct qv_recorder_sink;

struct qv_recorder *qv_recorder_create(struct qov_global *global, const char *target_file,
                                       struct sh_stream **streams, int num_streams,
                                       struct demux_attachment **attachments, int num_attachments);
void qv_recorder_destroy(struct qv_recorder *r);
void qv_recorder_mark_discontinuity(struct qv_recorder *r);
struct qv_recorder_sink *qv_recorder_get_sink(struct qv_recorder *r, struct sh_stream *stream);
// Queues the sink's own copy of the packet; the caller keeps the packet.
void qv_recorder_feed_packet(struct qv_recorder_sink *s, struct demux_packet *pkt);
