// The engine instance's free list of finished demux packets: their records
// and AVPackets are reused by the next packets made, from any thread.
#pragma once

struct demux_packet;
struct demux_packet_pool;
struct qov_global;

// Creates the instance's pool under the global context (once per instance).
void demux_packet_pool_init(struct qov_global *global);
struct demux_packet_pool *demux_packet_pool_get(struct qov_global *global);

// Puts a packet at the head of the free list; null is ignored.
void demux_packet_pool_push(struct demux_packet_pool *pool, struct demux_packet *dp);
// Puts a chain linked from head to tail in front of the list in one step.
void demux_packet_pool_prepend(struct demux_packet_pool *pool, struct demux_packet *head,
                               struct demux_packet *tail);
// Takes the head packet (still holding its old contents), or null.
struct demux_packet *demux_packet_pool_pop(struct demux_packet_pool *pool);
// Empties the list and frees every packet in it.
void demux_packet_pool_clear(struct demux_packet_pool *pool);
