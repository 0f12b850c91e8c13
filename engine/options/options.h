// The player-wide option record: one field per row of the root option table.
// The rows themselves and their defaults are defined with the table; the
// fields below are the ones the engine's foundation (logging, configuration
// directories) reads.
#pragma once

#include <stdbool.h>

struct QVOpts {
    // Logging and the terminal.
    bool use_terminal;     // "terminal"
    char **msg_levels;     // "msg-level": (module, level) pairs
    char *dump_stats;      // "dump-stats"
    bool msg_color;        // "msg-color"
    char *log_file;        // "log-file"
    bool msg_module;       // "msg-module"
    bool msg_time;         // "msg-time"
    bool quiet;            // "quiet"
    bool msg_really_quiet; // "really-quiet"
    int verbose;           // verbosity count: QOV_VERBOSE plus the command line's "-v"s (no row)

    // Configuration.
    bool load_config;      // "config"
    char *force_configdir; // "config-dir"
};
