// Event delivery: wakeups schedule a drain on the main queue; changes reach
// the subscribers of their key, in the format they asked for.
#include "osdep/mac/event_helper.h"

#include <dispatch/dispatch.h>

#include <atomic>
#include <utility>

#include "osdep/mac/app_hub.h"

namespace qv_mac {

namespace {

const char *const kEventPrefix = "QOV_EVENT_";

std::atomic<int> helpersAlive{0};

bool isEventName(const std::string &name) { return name.rfind(kEventPrefix, 0) == 0; }

void wakeup(void *ctx)
{
    EventHelper *helper = TypeHelper::bridge<EventHelper>(ctx);
    dispatch_async(dispatch_get_main_queue(), [helper] { helper->eventLoop(); });
}

}  // namespace

std::string Event::id() const
{
    return isEventName(name) ? name : name + std::to_string((int)format);
}

std::string Event::idReset() const { return isEventName(name) ? name : name + "0"; }

std::string eventName(int id)
{
    switch (id) {
    case QOV_EVENT_NONE: return "QOV_EVENT_NONE";
    case QOV_EVENT_SHUTDOWN: return "QOV_EVENT_SHUTDOWN";
    case QOV_EVENT_LOG_MESSAGE: return "QOV_EVENT_LOG_MESSAGE";
    case QOV_EVENT_GET_PROPERTY_REPLY: return "QOV_EVENT_GET_PROPERTY_REPLY";
    case QOV_EVENT_SET_PROPERTY_REPLY: return "QOV_EVENT_SET_PROPERTY_REPLY";
    case QOV_EVENT_COMMAND_REPLY: return "QOV_EVENT_COMMAND_REPLY";
    case QOV_EVENT_START_FILE: return "QOV_EVENT_START_FILE";
    case QOV_EVENT_END_FILE: return "QOV_EVENT_END_FILE";
    case QOV_EVENT_FILE_LOADED: return "QOV_EVENT_FILE_LOADED";
    case QOV_EVENT_IDLE: return "QOV_EVENT_IDLE";
    case QOV_EVENT_TICK: return "QOV_EVENT_TICK";
    case QOV_EVENT_CLIENT_MESSAGE: return "QOV_EVENT_CLIENT_MESSAGE";
    case QOV_EVENT_VIDEO_RECONFIG: return "QOV_EVENT_VIDEO_RECONFIG";
    case QOV_EVENT_AUDIO_RECONFIG: return "QOV_EVENT_AUDIO_RECONFIG";
    case QOV_EVENT_SEEK: return "QOV_EVENT_SEEK";
    case QOV_EVENT_PLAYBACK_RESTART: return "QOV_EVENT_PLAYBACK_RESTART";
    case QOV_EVENT_PROPERTY_CHANGE: return "QOV_EVENT_PROPERTY_CHANGE";
    case QOV_EVENT_QUEUE_OVERFLOW: return "QOV_EVENT_QUEUE_OVERFLOW";
    case QOV_EVENT_HOOK: return "QOV_EVENT_HOOK";
    default: return kEventPrefix + std::to_string(id);
    }
}

std::unique_ptr<EventHelper> EventHelper::create(AppHub *hub, qov_handle *handle)
{
    if (!hub->isApplication()) {
        qov_destroy(handle);
        return nullptr;
    }
    return std::unique_ptr<EventHelper>(new EventHelper(hub, handle));
}

EventHelper::EventHelper(AppHub *hub, qov_handle *handle) : qov(handle), appHub(hub)
{
    helpersAlive++;
    qov_set_wakeup_callback(qov, wakeup, TypeHelper::bridge(this));
}

EventHelper::~EventHelper()
{
    if (qov)
        qov_set_wakeup_callback(qov, nullptr, nullptr);
    if (releaseKept)
        releaseKept();
    helpersAlive--;
}

int EventHelper::alive() { return helpersAlive; }

// Once the handle is destroyed no wakeup of it runs or starts, so no drain
// is queued after this point; the main queue runs its blocks in order, so
// the helper goes after every drain queued before. The block owns the
// helper: it goes when the block has run, or with the block when the main
// queue drops it (its host went away, and with it every drain).
void EventHelper::freeOnMainQueue()
{
    std::shared_ptr<EventHelper> self(this);
    dispatch_async(dispatch_get_main_queue(), [self] {});
}

// A retired helper and what goes with it, owned by the block that takes
// them to the main queue. A block the queue drops unrun (its host went
// away, and with it every drain of the helper's handle) frees them with
// itself: the handle is destroyed first, as its shutdown would have done,
// so that its player can still end.
struct EventHelper::Retiring {
    std::unique_ptr<EventHelper> helper;
    std::function<void()> release;

    ~Retiring()
    {
        if (!helper)
            return;
        if (helper->qov)
            qov_destroy(std::exchange(helper->qov, nullptr));
        helper->releaseKept = std::move(release);
    }
};

void EventHelper::retire(std::unique_ptr<EventHelper> helper, std::function<void()> release)
{
    std::shared_ptr<Retiring> kept(new Retiring{std::move(helper), std::move(release)});
    dispatch_async(dispatch_get_main_queue(), [kept] {
        EventHelper *h = kept->helper.release();
        h->releaseKept = std::move(kept->release);
        if (h->qov)
            h->retired = true;  // freed after its shutdown (handle())
        else
            h->freeOnMainQueue();
    });
}

void EventHelper::subscribe(EventSubscriber *subscriber, const Event &event)
{
    if (!qov || event.name.empty())
        return;
    std::lock_guard guard(eventsLock);
    events.try_emplace(event.idReset());
    if (!events.count(event.id())) {
        qov_observe_property(qov, 0, event.name.c_str(), event.format);
        events.try_emplace(event.id());
    }
    events[event.idReset()][subscriber->uid()] = subscriber;
    events[event.id()][subscriber->uid()] = subscriber;
}

std::map<std::string, size_t> EventHelper::keys()
{
    std::lock_guard guard(eventsLock);
    std::map<std::string, size_t> out;
    for (const auto &[key, subs] : events)
        out[key] = subs.size();
    return out;
}

std::map<uintptr_t, EventSubscriber *> EventHelper::subscribersOf(const std::string &key)
{
    std::lock_guard guard(eventsLock);
    auto it = events.find(key);
    return it == events.end() ? std::map<uintptr_t, EventSubscriber *>{} : it->second;
}

void EventHelper::eventLoop()
{
    while (qov) {
        qov_event *event = qov_wait_event(qov, 0);
        if (event->event_id == QOV_EVENT_NONE)
            break;
        handle(event);
    }
}

void EventHelper::handle(qov_event *event)
{
    if (event->event_id == QOV_EVENT_PROPERTY_CHANGE) {
        handleProperty(event);
    } else {
        Event e{.name = eventName(event->event_id)};
        for (const auto &[uid, sub] : subscribersOf(e.name))
            sub->handle(e);
    }
    if (event->event_id == QOV_EVENT_SHUTDOWN) {
        if (!retired)
            appHub->eventHelperEnded(this);
        qov_destroy(qov);
        qov = nullptr;
        if (retired)
            freeOnMainQueue();
    }
}

namespace {

// The change as a subscriber's event; none when its format is not delivered
// or the value is missing.
std::optional<Event> toEvent(const qov_event_property *p)
{
    Event e{.name = p->name, .format = p->format};
    switch (p->format) {
    case QOV_FORMAT_NONE: return e;
    case QOV_FORMAT_STRING: e.string = TypeHelper::toString(p->data); return e;
    case QOV_FORMAT_FLAG:
        if (!p->data)
            return std::nullopt;
        e.boolean = TypeHelper::toBool(p->data);
        return e;
    case QOV_FORMAT_DOUBLE:
        if (!p->data)
            return std::nullopt;
        e.number = TypeHelper::toDouble(p->data);
        return e;
    case QOV_FORMAT_NODE: {
        if (!p->data)
            return std::nullopt;
        const qov_node *node = TypeHelper::toNode(p->data);
        e.string = TypeHelper::nodeToString(node);
        e.boolean = TypeHelper::nodeToBool(node);
        e.integer = TypeHelper::nodeToInt(node);
        e.number = TypeHelper::nodeToDouble(node);
        e.array = TypeHelper::nodeToArray(node);
        return e;
    }
    default: return std::nullopt;
    }
}

}  // namespace

void EventHelper::handleProperty(qov_event *event)
{
    const qov_event_property *p = (const qov_event_property *)event->data;
    if (!p || !p->name)
        return;
    std::optional<Event> e = toEvent(p);
    if (!e)
        return;
    for (const auto &[uid, sub] : subscribersOf(std::string(p->name) + std::to_string((int)p->format)))
        sub->handle(*e);
}

}  // namespace qv_mac
