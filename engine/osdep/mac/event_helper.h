// The front end's subscriptions to player events and property changes: one
// client handle of its own, whose events are drained on the main queue and
// handed to the subscribers of each name. Stand-alone program only.
#pragma once

#include <stdint.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "osdep/mac/type_helper.h"
#include "qov/client.h"

namespace qv_mac {

class AppHub;

// One event or property change as subscribers see it.
struct Event {
    std::string name;
    qov_format format = QOV_FORMAT_NONE;
    std::optional<std::string> string = std::nullopt;
    std::optional<bool> boolean = std::nullopt;
    std::optional<int64_t> integer = std::nullopt;
    std::optional<double> number = std::nullopt;
    AnyArray array = {};

    // The subscription key: an event name, or the name and format number.
    std::string id() const;
    // The key under which the property reports that it has no value.
    std::string idReset() const;
};

class EventSubscriber {
public:
    virtual ~EventSubscriber() = default;
    virtual uintptr_t uid() const { return reinterpret_cast<uintptr_t>(this); }
    virtual void handle(const Event &event) = 0;
};

// The name of an engine event id ("QOV_EVENT_9" for ids without one).
std::string eventName(int id);

class EventHelper {
public:
    // A helper over the handle, or null (the handle destroyed) unless the
    // hub runs as the stand-alone application.
    static std::unique_ptr<EventHelper> create(AppHub *hub, qov_handle *handle);
    ~EventHelper();

    qov_handle *qov;

    void subscribe(EventSubscriber *subscriber, const Event &event);
    void eventLoop();
    void handle(qov_event *event);
    void handleProperty(qov_event *event);
    // The subscription keys, for inspection.
    std::map<std::string, size_t> keys();

    // A helper the hub no longer keeps (a later player replaced it) frees
    // itself once nothing can call into it, and with it what subscribed to
    // it for its player (`release` frees those): on the main queue, after
    // its handle was destroyed (at its player's shutdown, or already) and
    // behind every drain that the handle's wakeups queued before. When the
    // main queue drops that hand-over unrun, they go with it, the handle
    // destroyed first.
    static void retire(std::unique_ptr<EventHelper> helper, std::function<void()> release);
    // How many helpers exist now.
    static int alive();

private:
    struct Retiring;
    EventHelper(AppHub *hub, qov_handle *handle);
    void freeOnMainQueue();
    AppHub *appHub;
    // Main thread only: set when retired, then what to free with it (when
    // the helper goes).
    bool retired = false;
    std::function<void()> releaseKept;
    std::mutex eventsLock;
    std::map<std::string, std::map<uintptr_t, EventSubscriber *>> events;
    std::map<uintptr_t, EventSubscriber *> subscribersOf(const std::string &key);
};

}  // namespace qv_mac
