// Device lists and the device-list watcher, which keeps one output open to
// receive device change notices.
#include "audio/out/internal.h"
#include "common/msg.h"
#include "ta/ta.h"

struct ao_hotplug {
    struct qov_global *global;
    void (*wakeup_cb)(void *ctx);
    void *wakeup_ctx;
    struct ao *ao;
    struct ao_device_list *list;
    bool needs_update;
};

void ao_device_list_add(struct ao_device_list *list, struct ao *ao, struct ao_device_desc *e)
{
    ao_device_desc c = *e;
    const char *dname = ao->driver->name;
    char buf[80];
    if (!c.desc || !c.desc[0]) {
        if (c.name && c.name[0]) {
            c.desc = c.name;
        } else if (list->num_devices) {
            snprintf(buf, sizeof(buf), "Default (%s)", dname);
            c.desc = buf;
        } else {
            c.desc = "Default";
        }
    }
    c.name = c.name && c.name[0] ? ta_asprintf(list, "%s/%s", dname, c.name) : ta_xstrdup(list, dname);
    c.desc = ta_xstrdup(list, c.desc);
    QV_TARRAY_APPEND(list, list->devices, list->num_devices, c);
}

struct ao_hotplug *ao_hotplug_create(struct qov_global *global, void (*wakeup_cb)(void *ctx), void *wakeup_ctx)
{
    ao_hotplug *hp = ta_xnew(nullptr, ao_hotplug);
    hp->global = global;
    hp->wakeup_cb = wakeup_cb;
    hp->wakeup_ctx = wakeup_ctx;
    hp->needs_update = true;
    return hp;
}

static void list_of(ao *ao, ao_device_list *list)
{
    if (ao->driver->list_devices) {
        ao->driver->list_devices(ao, list);
    } else {
        ao_device_desc def = {"", ""};
        ao_device_list_add(list, ao, &def);
    }
}

// Keeps a probing output of the playback driver for its device notices.
static void watch_playback_driver(ao_hotplug *hp, ao *playback_ao)
{
    if (!playback_ao || hp->ao || !playback_ao->driver->hotplug_init)
        return;
    ao *ao = ao_alloc(true, hp->global, hp->wakeup_cb, hp->wakeup_ctx, playback_ao->driver->name);
    if (ao && ao->driver->hotplug_init(ao) >= 0)
        hp->ao = ao;
    else if (ao)
        ao_uninit(ao);
}

static void list_autoprobe_driver(ao_hotplug *hp, ao_device_list *list, const ao_driver *d)
{
    ao *ao = ao_alloc(true, hp->global, hp->wakeup_cb, hp->wakeup_ctx, d->name);
    if (!ao)
        return;
    if (!d->hotplug_init) {
        list_of(ao, list);
    } else if (d->hotplug_init(ao) >= 0) {
        list_of(ao, list);
        if (!hp->ao) {
            hp->ao = ao;
            return;
        }
        if (d->hotplug_uninit)
            d->hotplug_uninit(ao);
    }
    ao_uninit(ao);
}

struct ao_device_list *ao_hotplug_get_device_list(struct ao_hotplug *hp, struct ao *playback_ao)
{
    if (hp->list && !hp->needs_update)
        return hp->list;
    ta_free(hp->list);
    ao_device_list *list = ta_xnew(hp, ao_device_list);
    ao_device_desc autosel = {ta_xstrdup(list, "auto"), ta_xstrdup(list, "Autoselect device")};
    QV_TARRAY_APPEND(list, list->devices, list->num_devices, autosel);
    watch_playback_driver(hp, playback_ao);
    for (int n = 0; n < ao_autoprobe_count(); n++)
        list_autoprobe_driver(hp, list, ao_driver_at(n));
    hp->list = list;
    hp->needs_update = false;
    return list;
}

bool ao_hotplug_check_update(struct ao_hotplug *hp)
{
    if (hp->ao && ao_query_and_reset_events(hp->ao, AO_EVT_HOTPLUG)) {
        hp->needs_update = true;
        return true;
    }
    return false;
}

void ao_hotplug_destroy(struct ao_hotplug *hp)
{
    if (!hp)
        return;
    if (hp->ao) {
        if (hp->ao->driver->hotplug_uninit)
            hp->ao->driver->hotplug_uninit(hp->ao);
        ao_uninit(hp->ao);
    }
    ta_free(hp);
}

static void no_wakeup(void *)
{
}

void ao_print_devices(struct qov_global *global, struct qv_log *log, struct ao *playback_ao)
{
    ao_hotplug *hp = ao_hotplug_create(global, no_wakeup, nullptr);
    ao_device_list *list = ao_hotplug_get_device_list(hp, playback_ao);
    QV_INFO(log, "List of detected audio devices:\n");
    for (int n = 0; n < list->num_devices; n++)
        QV_INFO(log, "  '%s' (%s)\n", list->devices[n].name, list->devices[n].desc);
    ao_hotplug_destroy(hp);
}
