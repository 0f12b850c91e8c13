// A track of the playing file: one elementary stream of the main demuxer or
// of an external file, with its per-type user id and the decoder and chain
// it feeds while selected.
#pragma once

#include <stdbool.h>

struct demuxer;
struct sh_stream;
struct dec_sub;
struct qv_decoder_wrapper;
struct qv_pin;
struct vo_chain;
struct ao_chain;

enum {
    TRACK_VIDEO = 0,
    TRACK_AUDIO = 1,
    TRACK_SUB = 2,
    TRACK_TYPE_COUNT = 3,
    TRACK_ANY = 3, // external files of any type
};

// Video and audio have one order, subtitles two (primary and secondary).
#define NUM_PTRACKS 2

struct track {
    struct sh_stream *stream = {}; // not owned; the subtitle decoder reads it
    int type = {};
    bool selected = {};
    int user_tid = {};
    int ff_index = {}, demuxer_id = {}, program_id = {};
    char *title = {}, *lang = {};
    bool default_track = {}, forced_track = {}, dependent_track = {};
    bool visual_impaired_track = {}, hearing_impaired_track = {};
    bool forced_select = {};
    bool image = {}, attached_picture = {};
    bool is_external = {}, no_default = {}, no_auto_select = {};
    char *external_filename = {};
    bool auto_loaded = {};
    bool subtitle_ready = {}, redraw_subs = {};
    struct demuxer *demuxer = {}; // not owned
    struct qv_decoder_wrapper *dec = {};
    struct dec_sub *d_sub = {};
    struct vo_chain *vo_c = {};
    struct ao_chain *ao_c = {};
    struct qv_pin *sink = {}; // the complex graph's input pad it feeds
};
