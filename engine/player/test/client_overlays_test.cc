// Text overlays of the OSD belong to the handle that added them: destroying
// the handle removes its overlays and leaves those of other handles.
#include <gtest/gtest.h>

#include "player/client_internal.h"
#include "player/core.h"
#include "player/test/client_support.h"
#include "sub/osd_state.h"

using namespace qov_client_test;

namespace {

void add_overlay(osd_state *osd, qov_handle *owner, int64_t id)
{
    char text[] = "{\\pos(10,10)}overlay";
    osd_external_overlay ov = {.owner = owner, .id = id, .format = 1, .data = text, .res_x = 0, .res_y = 720};
    osd_set_external(osd, &ov);
}

std::vector<void *> overlay_owners(osd_state *osd)
{
    std::vector<void *> owners;
    pthread_mutex_lock(&osd->lock);
    osd_object *obj = osd->objs[OSD_PART_EXTERNAL];
    for (int n = 0; n < obj->num_externals; n++)
        owners.push_back(obj->externals[n]->owner);
    pthread_mutex_unlock(&osd->lock);
    return owners;
}

TEST(ClientLifecycle, DestroyedHandleTakesItsOverlaysWithIt)
{
    Player p;
    qov_handle *other = qov_create_client(p.h, "overlays");
    ASSERT_NE(other, nullptr);
    osd_state *osd = p.h->qvctx->osd;
    ASSERT_NE(osd, nullptr);
    add_overlay(osd, p.h, 1);
    add_overlay(osd, other, 1);
    add_overlay(osd, other, 2);
    ASSERT_EQ(overlay_owners(osd).size(), 3u);
    qov_destroy(other);
    EXPECT_EQ(overlay_owners(osd), std::vector<void *>{p.h});
}

} // namespace
