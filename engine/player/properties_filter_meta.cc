// vf-metadata and af-metadata: the tags a labelled filter of the video or
// audio output chain reports, by label and tag key.
#include <string.h>

#include "common/tags.h"
#include "filters/f_output_chain.h"
#include "filters/filter.h"
#include "player/play.h"
#include "player/properties.h"

static int prop_filter_metadata(void *ctx, m_property *prop, int action, void *arg)
{
    QVContext *qvctx = (QVContext *)ctx;
    bool video = strcmp((const char *)prop->priv, "vf") == 0;
    qv_output_chain *chain = video ? (qvctx->vo_chain ? qvctx->vo_chain->filter : nullptr)
                                   : (qvctx->ao_chain ? qvctx->ao_chain->filter : nullptr);
    if (!chain)
        return PROP_RESULT_UNAVAILABLE;
    if (action != PROP_ACTION_KEY_ACTION)
        return PROP_RESULT_NOT_IMPLEMENTED;
    m_property_action_arg *ka = (m_property_action_arg *)arg;
    bstr label;
    const char *rest;
    bool more = m_property_split_path(ka->key, &label, &rest);
    if (!label.len && ka->action == PROP_ACTION_GET_TYPE) {
        *(m_option *)ka->arg = (m_option){.type = &m_option_type_node};
        return PROP_RESULT_OK;
    }
    char *target = bstrto0(nullptr, label);
    qv_tags *tags = nullptr;
    struct qv_filter_command cmd = {.type = QV_FILTER_COMMAND_GET_META, .res = &tags};
    bool answered = qv_output_chain_command(chain, target, &cmd);
    ta_free(target);
    if (!answered || !tags) {
        ta_free(tags);
        return PROP_RESULT_ERROR;
    }
    int r;
    if (more) {
        m_property_action_arg inner = {.key = rest, .action = ka->action, .arg = ka->arg};
        r = qv_property_tags(PROP_ACTION_KEY_ACTION, &inner, tags);
    } else {
        r = qv_property_tags(ka->action, ka->arg, tags);
    }
    ta_free(tags);
    return r;
}

const m_property qv_filter_meta_properties[] = {
    {.name = "vf-metadata", .call = prop_filter_metadata, .priv = (void *)"vf"},
    {.name = "af-metadata", .call = prop_filter_metadata, .priv = (void *)"af"},
    {},
};
