// Stand-in for the client interface's broadcast of internal events, until
// the client interface is part of the engine: the OSD records each event it
// would send to the clients.
#pragma once

// Sent when an OSD part's output geometry changed.
#define QV_EVENT_WIN_RESIZE 29

struct osd_state;

void osd_broadcast_event_external(osd_state *osd, int event);
// The events recorded since the state was created, in order.
int osd_get_broadcast_events(osd_state *osd, const int **events);
