// Properties of the subtitle shown now in each slot: its text in three
// forms, its start and end, and the ASS header of the primary decoder.
#include <string.h>

#include "common/common.h"
#include "player/play.h"
#include "player/properties.h"
#include "sub/dec_sub.h"

// The decoder of the slot's track and the playback position, or false.
static bool slot_decoder(void *ctx, m_property *prop, dec_sub **sub, double *pts)
{
    QVContext *qvctx = (QVContext *)ctx;
    track *t = qvctx->current_track[prop->priv ? 1 : 0][TRACK_SUB];
    if (!t || !t->d_sub || qvctx->playback_pts == QV_NOPTS_VALUE)
        return false;
    *sub = t->d_sub;
    *pts = qvctx->playback_pts;
    return true;
}

static int text_kind(const char *key)
{
    if (strcmp(key, "ass") == 0)
        return SD_TEXT_ASS;
    if (strcmp(key, "ass-full") == 0)
        return SD_TEXT_ASS_FULL;
    return -1;
}

static int prop_sub_text(void *ctx, m_property *prop, int action, void *arg)
{
    int kind = SD_TEXT_PLAIN;
    if (action == PROP_ACTION_KEY_ACTION) {
        m_property_action_arg *ka = (m_property_action_arg *)arg;
        kind = text_kind(ka->key);
        if (kind < 0)
            return PROP_RESULT_UNKNOWN;
        action = ka->action;
        arg = ka->arg;
    }
    dec_sub *sub;
    double pts;
    if (!slot_decoder(ctx, prop, &sub, &pts))
        return PROP_RESULT_UNAVAILABLE;
    if (action == PROP_ACTION_GET_TYPE)
        return m_property_strdup_ro(action, arg, "");
    if (action != PROP_ACTION_GET)
        return PROP_RESULT_NOT_IMPLEMENTED;
    char *text = sub_get_text(sub, pts, (sd_text_type)kind);
    *(char **)arg = text ? text : ta_xstrdup(nullptr, "");
    return PROP_RESULT_OK;
}

// sub-start, sub-end and their secondary rows; the end rows' names end in "end".
static int prop_sub_time(void *ctx, m_property *prop, int action, void *arg)
{
    dec_sub *sub;
    double pts, start = QV_NOPTS_VALUE, end = QV_NOPTS_VALUE;
    if (!slot_decoder(ctx, prop, &sub, &pts))
        return PROP_RESULT_UNAVAILABLE;
    sub_get_times(sub, pts, &start, &end);
    bool is_end = strstr(prop->name, "-end") != nullptr;
    return qv_property_time(action, arg, is_end ? end : start);
}

static int prop_sub_ass_extradata(void *ctx, m_property *prop, int action, void *arg)
{
    dec_sub *sub;
    double pts;
    if (!slot_decoder(ctx, prop, &sub, &pts))
        return PROP_RESULT_UNAVAILABLE;
    char *data = sub_ass_get_extradata(sub);
    int r = m_property_strdup_ro(action, arg, data);
    ta_free(data);
    return r;
}

#define SECONDARY ((void *)"secondary")
const m_property qv_sub_properties[] = {
    {.name = "sub-text", .call = prop_sub_text},
    {.name = "secondary-sub-text", .call = prop_sub_text, .priv = SECONDARY},
    {.name = "sub-start", .call = prop_sub_time},
    {.name = "secondary-sub-start", .call = prop_sub_time, .priv = SECONDARY},
    {.name = "sub-end", .call = prop_sub_time},
    {.name = "secondary-sub-end", .call = prop_sub_time, .priv = SECONDARY},
    {.name = "sub-ass-extradata", .call = prop_sub_ass_extradata},
    {},
};
