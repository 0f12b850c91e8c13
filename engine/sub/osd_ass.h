// libass helpers of the OSD's text part and overlays.
#pragma once

#include "sub/osd_state.h"

// Creates the libass objects of a part or overlay on first use and applies
// the OSD options and the part's geometry to them.
void osd_create_ass_track(osd_state *osd, osd_object *obj, osd_ass_state *ass);
// The style of that name, created (with neutral base direction) if missing.
ASS_Style *osd_get_style(osd_ass_state *ass, const char *name);
void osd_add_ass_event(ASS_Track *track, const char *style, const char *text);
// The OSD bar's events, in the style "progbar".
void osd_add_bar_events(osd_state *osd, osd_object *obj);
