// Stand-ins for lists of components that are not part of the engine yet:
// the video outputs and the audio and video filters. The object lists know
// no objects, so every name is accepted and kept with its parameters as
// texts. Each goes when its component provides the real one.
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

const struct m_obj_list qv_af_obj_list = {
    .get_desc = no_objects,
    .description = "audio filters",
};

const struct m_obj_list qv_vf_obj_list = {
    .get_desc = no_objects,
    .description = "video filters",
};
