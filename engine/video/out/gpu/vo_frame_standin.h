// Stand-in until the video output core exists: the one field of a video
// output frame that the OpenGL swapchain reads. The core's vo.h replaces it.
#pragma once

struct vo_frame {
    bool display_synced = false;  // the frame is timed to the display's refresh
};
