// Default styles of a text subtitle track.
#pragma once

#include <ass/ass.h>

struct sd_instance;

// Reads "sub-ass-styles" (with style overrides on), adds the "Default"
// style to a track without styles, and applies the forced style.
void qv_ass_add_default_styles(struct sd_instance *sd, ASS_Track *track);
