// Channel-map selection: the layouts a consumer accepts, and the choice of
// the accepted layout that loses or invents the least for a wanted one.
#pragma once

#include <stdbool.h>

#include "audio/chmap.h"

struct qv_log;

// Zero-initialised by its owner.
struct qv_chmap_sel {
    bool accept_any;
    bool accept_lavc_order;
    bool accepted_speakers[QV_SPEAKER_ID_COUNT];

    struct qv_chmap *maps;  // null: the list is maps_inline
    int num_maps;
    struct qv_chmap maps_inline[20];

    // Parent of a list longer than maps_inline; without it extra maps are dropped.
    void *alloc_parent;
};

void qv_chmap_sel_add_any(struct qv_chmap_sel *s);
void qv_chmap_sel_add_waveext(struct qv_chmap_sel *s);
void qv_chmap_sel_add_waveext_def(struct qv_chmap_sel *s);
void qv_chmap_sel_add_map(struct qv_chmap_sel *s, const struct qv_chmap *map);
void qv_chmap_sel_add_speaker(struct qv_chmap_sel *s, int id);
bool qv_chmap_sel_adjust(const struct qv_chmap_sel *s, struct qv_chmap *map);
bool qv_chmap_sel_fallback(const struct qv_chmap_sel *s, struct qv_chmap *map);
bool qv_chmap_sel_get_def(const struct qv_chmap_sel *s, struct qv_chmap *map, int num);
bool qv_chmap_sel_list(struct qv_chmap *c, struct qv_chmap *maps, int num_maps);
void qv_chmal_sel_log(const struct qv_chmap_sel *s, struct qv_log *log, int lev);

// Speakers of a that b lacks, counting the side/back/surround-direct pairs
// as replacements for each other and stereo as a replacement for mono.
int qv_chmap_diffn_r(const struct qv_chmap *a, const struct qv_chmap *b);
