// Stand-in for the list of a component that is not part of the engine yet:
// the video outputs. The object list knows no objects, so every name is
// accepted and kept with its parameters as texts. It goes when the video
// outputs provide the real one.
#include "common/msg.h"
#include "options/tables/rows.h"

static bool no_objects(struct m_obj_desc *, int)
{
    return false;
}

const struct m_obj_list qv_vo_obj_list = {
    .get_desc = no_objects,
    .description = "video outputs",
};
