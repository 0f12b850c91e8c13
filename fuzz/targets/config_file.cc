// Configuration text with profiles over the player's real option table, then
// every profile it defined applied, listed and restored.
#include "fuzz_engine.h"
#include "misc/node.h"
#include "options/m_config_frontend.h"
#include "options/m_config_profiles.h"
#include "options/parse_configfile.h"
#include "ta/ta.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    void *ctx = ta_new_context(nullptr);
    m_config *config = fuzz_new_player_config(ctx);
    m_config_parse(config, "fuzz.conf", bstr_from(data, size), nullptr, 0);
    m_config_finish_default_profile(config, 0);

    qov_node profiles = m_config_get_profiles(config);
    if (profiles.format == QOV_FORMAT_NODE_ARRAY) {
        for (int n = 0; n < profiles.u.list->num; n++) {
            qov_node *name = node_map_get(&profiles.u.list->values[n], "name");
            if (!name || name->format != QOV_FORMAT_STRING)
                continue;
            m_config_set_profile(config, name->u.string, 0);
            m_config_restore_profile(config, name->u.string);
        }
    }
    ta_free(node_get_alloc(&profiles));
    ta_free(ctx);
    return 0;
}
