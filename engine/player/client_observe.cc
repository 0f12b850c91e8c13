// Property observation: registrations, change marks, re-reading on the core
// thread with unchanged values suppressed, delivery in turn and before hooks;
// and the log-message subscription.
#include <string.h>

#include "common/common.h"
#include "misc/qv_assert.h"
#include "common/msg.h"
#include "misc/dispatch.h"
#include "misc/node.h"
#include "player/client_internal.h"
#include "player/command.h"
#include "player/core.h"
#include "ta/ta.h"

static void free_value(observed_property *prop, union m_option_value *v)
{
    if (prop->type && prop->type->type->free)
        prop->type->type->free(v);
    *v = {};
}

static void prop_unref(observed_property *prop)
{
    if (!prop)
        return;
    qv_assert(prop->refcount > 0);
    if (--prop->refcount)
        return;
    free_value(prop, &prop->value);
    free_value(prop, &prop->value_ret);
    ta_free(prop);
}

int qov_observe_property(qov_handle *ctx, uint64_t reply_userdata, const char *name, qov_format format)
{
    const m_option *type = qv_client_format_type(format);
    if (format != QOV_FORMAT_NONE && (!type || format == QOV_FORMAT_OSD_STRING))
        return QOV_ERROR_PROPERTY_FORMAT;
    QVContext *qvctx = ctx->qvctx;
    // The property list does not change after the player's creation.
    int id = qv_get_property_id(qvctx, name);

    pthread_mutex_lock(&ctx->lock);
    qv_assert(!ctx->destroying);
    observed_property *prop = ta_xnew(nullptr, observed_property);
    *prop = (observed_property){
        .client = ctx,
        .name = ta_xstrdup(prop, name),
        .id = id,
        .event_mask = qv_get_property_event_mask(name),
        .reply_userdata = reply_userdata,
        .format = format,
        .type = type,
        .refcount = 1,
        .change_count = 1,
    };
    QV_TARRAY_APPEND(ctx, ctx->properties, ctx->num_properties, prop);
    ctx->observation_version++;
    ctx->property_event_masks |= prop->event_mask;
    ctx->property_cursor = 0;
    ctx->has_pending_properties = true;
    ctx->property_changes_found = true;
    pthread_mutex_unlock(&ctx->lock);
    qv_wakeup_core(qvctx);
    return 0;
}

int qov_unobserve_property(qov_handle *ctx, uint64_t registered_reply_userdata)
{
    int count = 0;
    pthread_mutex_lock(&ctx->lock);
    for (int n = ctx->num_properties - 1; n >= 0; n--) {
        observed_property *prop = ctx->properties[n];
        if (prop->reply_userdata != registered_reply_userdata)
            continue;
        memmove(&ctx->properties[n], &ctx->properties[n + 1], (ctx->num_properties - n - 1) * sizeof(prop));
        ctx->num_properties--;
        prop_unref(prop);
        ctx->observation_version++;
        ctx->property_cursor = 0;
        count++;
    }
    pthread_mutex_unlock(&ctx->lock);
    return count;
}

void qv_client_drop_observations(qov_handle *ctx)
{
    for (int n = 0; n < ctx->num_properties; n++)
        prop_unref(ctx->properties[n]);
    ctx->num_properties = 0;
    ctx->observation_version++;
    prop_unref(ctx->cur_property);
    ctx->cur_property = nullptr;
}

// Whether two names are the same property, one being a sub-path of the other.
static bool match_property(const char *a, const char *b)
{
    bstr ba = bstr0(a), bb = bstr0(b);
    bstr_eatstart0(&ba, "options/");
    bstr_eatstart0(&bb, "options/");
    if (ba.len > bb.len) {
        bstr t = ba;
        ba = bb;
        bb = t;
    }
    return bstr_startswith(bb, ba) && (bb.len == ba.len || bb.start[ba.len] == '/');
}

void qv_client_property_change(QVContext *qvctx, const char *name)
{
    qv_client_api *api = qvctx->clients;
    // The row is looked up only when some client observes anything: a walk
    // over every row is the costly part of a change nobody watches.
    int id = -2;
    bool any = false;
    pthread_mutex_lock(&api->lock);
    for (int n = 0; n < api->num_clients; n++) {
        qov_handle *ctx = api->clients[n];
        pthread_mutex_lock(&ctx->lock);
        if (ctx->num_properties && id == -2)
            id = qv_get_property_id(qvctx, name);
        for (int i = 0; i < ctx->num_properties; i++) {
            observed_property *prop = ctx->properties[i];
            if (prop->id == id && match_property(prop->name, name)) {
                prop->change_count++;
                ctx->has_pending_properties = true;
                any = true;
            }
        }
        pthread_mutex_unlock(&ctx->lock);
    }
    pthread_mutex_unlock(&api->lock);
    if (any)
        qv_dispatch_adjust_timeout(qvctx->dispatch, 0);
}

// Re-reads one registration (handle lock held, released around the read);
// false when the observed set changed meanwhile and the pass must stop.
static bool update_prop(qov_handle *ctx, observed_property *prop)
{
    bool changed = true;
    if (prop->format != QOV_FORMAT_NONE) {
        uint64_t version = ctx->observation_version;
        prop->refcount++;
        ctx->async_reads_in_progress++;
        pthread_mutex_unlock(&ctx->lock);
        union m_option_value val = {};
        int r = qv_client_read_property(ctx->qvctx, prop->name, prop->format, &val);
        pthread_mutex_lock(&ctx->lock);
        ctx->async_reads_in_progress--;
        qv_client_notify_request_done(ctx);
        const m_option *type = prop->type;
        bool stale = version != ctx->observation_version || ctx->destroying;
        prop_unref(prop); // may free it when stale
        if (stale) {
            if (r >= 0 && type->type->free)
                type->type->free(&val);
            qv_wakeup_core(ctx->qvctx);
            ctx->has_pending_properties = true;
            return false;
        }
        bool valid = r >= 0;
        changed = prop->value_valid != valid;
        if (prop->value_valid && valid)
            changed = !equal_qov_value(&prop->value, &val, prop->format);
        if (prop->value_ts == 0)
            changed = true;
        prop->value_valid = valid;
        if (changed && valid) {
            free_value(prop, &prop->value);
            prop->value = val;
        } else if (valid) {
            free_value(prop, &val);
        }
    }
    if (prop->waiting_for_hook)
        ctx->property_changes_found = true;
    if (!changed && prop->value_ret_ts == prop->value_ts) {
        prop->value_ret_ts = prop->change_count;
        prop->waiting_for_hook = false;
    } else {
        ctx->property_changes_found = true;
    }
    prop->value_ts = prop->change_count;
    return true;
}

// One handle's pass (handle lock held).
static void send_client_changes(qov_handle *ctx)
{
    uint64_t version = ctx->observation_version;
    ctx->has_pending_properties = false;
    for (int n = 0; n < ctx->num_properties; n++) {
        observed_property *prop = ctx->properties[n];
        if (prop->change_count == prop->value_ts)
            continue;
        if (!update_prop(ctx, prop))
            return;
        if (version != ctx->observation_version) {
            ctx->has_pending_properties = true;
            return;
        }
    }
    if (ctx->destroying || ctx->property_changes_found)
        qv_client_wakeup(ctx);
}

void qv_client_send_property_changes(QVContext *qvctx)
{
    qv_client_api *api = qvctx->clients;
    pthread_mutex_lock(&api->lock);
    for (int n = 0; n < api->num_clients; n++) {
        qov_handle *ctx = api->clients[n];
        pthread_mutex_lock(&ctx->lock);
        if (!ctx->has_pending_properties || ctx->destroying) {
            pthread_mutex_unlock(&ctx->lock);
            continue;
        }
        uint64_t list_version = api->client_list_version;
        pthread_mutex_unlock(&api->lock);
        send_client_changes(ctx);
        pthread_mutex_unlock(&ctx->lock);
        pthread_mutex_lock(&api->lock);
        if (list_version != api->client_list_version) {
            qv_wakeup_core(qvctx);
            break;
        }
    }
    pthread_mutex_unlock(&api->lock);
}

bool qv_client_hook_must_wait(qov_handle *ctx)
{
    if (!ctx->hook_waiting) {
        ctx->hook_waiting = true;
        for (int n = 0; n < ctx->num_properties; n++) {
            observed_property *prop = ctx->properties[n];
            if (prop->value_ret_ts != prop->change_count)
                prop->waiting_for_hook = true;
        }
    }
    for (int n = 0; n < ctx->num_properties; n++) {
        if (ctx->properties[n]->waiting_for_hook)
            return true;
    }
    ctx->hook_waiting = false;
    return false;
}

static void return_property(qov_handle *ctx, observed_property *prop)
{
    prop->value_ret_ts = prop->value_ts;
    prop->waiting_for_hook = false;
    prop_unref(ctx->cur_property);
    ctx->cur_property = prop;
    prop->refcount++;
    ctx->cur_property_event.name = prop->name;
    ctx->cur_property_event.format = QOV_FORMAT_NONE;
    ctx->cur_property_event.data = nullptr;
    if (prop->value_valid && prop->type) {
        free_value(prop, &prop->value_ret);
        prop->type->type->copy(prop->type, &prop->value_ret, &prop->value);
        ctx->cur_property_event.format = prop->format;
        ctx->cur_property_event.data = &prop->value_ret;
    }
    ctx->cur_event = qv_make_event(QOV_EVENT_PROPERTY_CHANGE, 0, prop->reply_userdata, &ctx->cur_property_event);
}

bool qv_client_gen_property_change(qov_handle *ctx)
{
    if (!ctx->qvctx->initialized)
        return false;
    for (bool restarted = false;;) {
        for (; ctx->property_cursor < ctx->num_properties; ctx->property_cursor++) {
            observed_property *prop = ctx->properties[ctx->property_cursor];
            if (prop->value_ts == prop->change_count && prop->value_ret_ts != prop->value_ts) {
                ctx->property_cursor++;
                return_property(ctx, prop);
                return true;
            }
        }
        if (restarted || !ctx->property_changes_found)
            return false;
        ctx->property_changes_found = false;
        ctx->property_cursor = 0;
        restarted = true;
    }
}
