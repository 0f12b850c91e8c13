// The per-player context that engine components reach their shared services
// through.
#pragma once

struct qv_log;
struct m_config_shadow;
struct stats_base;
struct demux_packet_pool;
struct qv_client_api;

struct qov_global {
    struct qv_log *log;             // the player's top log handle
    struct m_config_shadow *config; // the option storage
    char *configdir;                // forced configuration directory, or null
    struct stats_base *stats;       // the statistics registry
    struct demux_packet_pool *packet_pool = nullptr; // free list of finished demux packets
    struct qv_client_api *client_api = nullptr;      // the client handles, for events from any thread
};
