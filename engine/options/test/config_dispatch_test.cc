// Option change notification through a dispatch queue served by its own
// thread, and the entry points that reach the storage through qov_global.
#include <gtest/gtest.h>

#include <stddef.h>
#include <string.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/global.h"
#include "misc/dispatch.h"
#include "options/m_config_core.h"
#include "options/m_config_frontend.h"
#include "options/m_option_obj_settings.h"
#include "ta/ta.h"

namespace {

struct DriverOpts {
    int width;
    char *name;
};

const m_option driver_rows[] = {
    {.name = "width", .type = &m_option_type_int, .offset = offsetof(DriverOpts, width)},
    {.name = "name", .type = &m_option_type_string, .offset = offsetof(DriverOpts, name)},
    {},
};
const DriverOpts driver_defaults = {.width = 320, .name = nullptr};
const m_sub_options driver_group = {
    .prefix = "drv", .opts = driver_rows, .size = sizeof(DriverOpts), .defaults = &driver_defaults};

bool get_driver_group(int index, const m_sub_options **sub)
{
    if (index > 0)
        return false;
    *sub = &driver_group;
    return true;
}

struct Opts {
    int volume;
    int mode;
    char *title;
};

const m_option root_rows[] = {
    {.name = "volume", .type = &m_option_type_int, .flags = UPDATE_VOLUME, .offset = offsetof(Opts, volume)},
    {.name = "mode", .type = &m_option_type_int, .flags = UPDATE_OSD, .offset = offsetof(Opts, mode)},
    {.name = "title", .type = &m_option_type_string, .offset = offsetof(Opts, title)},
    {},
};
const m_sub_options root_group = {
    .opts = root_rows, .size = sizeof(Opts), .get_sub_options = get_driver_group};

// A dispatch queue served by its own thread for the fixture's lifetime.
struct QueueThread {
    qv_dispatch_queue *queue = qv_dispatch_create(nullptr);
    std::atomic<bool> stop{false};
    std::thread thread;

    QueueThread()
    {
        thread = std::thread([this] {
            while (!stop.load())
                qv_dispatch_queue_process(queue, 1000);
        });
    }
    ~QueueThread()
    {
        stop = true;
        qv_dispatch_interrupt(queue);
        thread.join();
        ta_free(queue);
    }
    // Runs fn on the queue's thread after everything queued before it.
    void run(std::function<void()> fn)
    {
        qv_dispatch_run(
            queue, [](void *p) { (*(std::function<void()> *)p)(); }, &fn);
    }
    void sync()
    {
        run([] {});
    }
};

bool write_int(m_config_cache *c, int *field, int v)
{
    *field = v;
    return m_config_cache_write_opt(c, field);
}

struct Storage {
    m_config_shadow *shadow = m_config_shadow_new(&root_group);
    qov_global global = {.log = nullptr, .config = shadow, .configdir = nullptr, .stats = nullptr};
    void *parent = ta_xnew_context(nullptr);
    m_config_cache *writer = m_config_cache_from_shadow(parent, shadow, &root_group);
    Opts *w = (Opts *)writer->opts;
    ~Storage()
    {
        ta_free(parent);
        ta_free(shadow);
    }
};

// What the owner's callback saw, on which thread.
struct Watcher {
    m_config_cache *cache = nullptr;
    std::mutex lock;
    int calls = 0;
    std::vector<int> volumes;
    std::vector<std::thread::id> threads;

    static void on_change(void *p)
    {
        Watcher *w = (Watcher *)p;
        m_config_cache_update(w->cache);
        std::lock_guard<std::mutex> l(w->lock);
        w->calls++;
        w->volumes.push_back(((Opts *)w->cache->opts)->volume);
        w->threads.push_back(std::this_thread::get_id());
    }
    int count()
    {
        std::lock_guard<std::mutex> l(lock);
        return calls;
    }
};

struct DispatchChange : ::testing::Test {
    Storage s;
    QueueThread q;
    Watcher watcher;

    void SetUp() override
    {
        q.run([this] {
            watcher.cache = m_config_cache_alloc(nullptr, &s.global, &root_group);
            m_config_cache_set_dispatch_change_cb(watcher.cache, q.queue, Watcher::on_change, &watcher);
        });
    }
    void TearDown() override
    {
        q.run([this] { ta_free(watcher.cache); });
    }
};

TEST_F(DispatchChange, WriteRunsTheCallbackOnTheQueueThread)
{
    EXPECT_TRUE(write_int(s.writer, &s.w->volume, 70));
    q.sync();
    ASSERT_EQ(watcher.count(), 1);
    EXPECT_EQ(watcher.volumes[0], 70);
    EXPECT_EQ(watcher.threads[0], q.thread.get_id());

    // A write that changes nothing notifies nobody.
    EXPECT_FALSE(write_int(s.writer, &s.w->volume, 70));
    q.sync();
    EXPECT_EQ(watcher.count(), 1);

    // Writes from yet another thread arrive the same way.
    std::thread other([this] {
        m_config_cache *c = m_config_cache_alloc(nullptr, &s.global, &root_group);
        write_int(c, &((Opts *)c->opts)->volume, 30);
        ta_free(c);
    });
    other.join();
    q.sync();
    ASSERT_EQ(watcher.count(), 2);
    EXPECT_EQ(watcher.volumes[1], 30);
    EXPECT_EQ(watcher.threads[1], q.thread.get_id());
}

TEST_F(DispatchChange, PendingNotificationsMerge)
{
    // While the owner is held, every write finds the notification queued.
    qv_dispatch_lock(q.queue);
    for (int v = 1; v <= 5; v++)
        EXPECT_TRUE(write_int(s.writer, &s.w->volume, v));
    EXPECT_TRUE(write_int(s.writer, &s.w->mode, 2));
    qv_dispatch_unlock(q.queue);
    q.sync();
    ASSERT_EQ(watcher.count(), 1);
    EXPECT_EQ(watcher.volumes[0], 5);
    EXPECT_EQ(watcher.cache->change_flags, (uint64_t)(UPDATE_VOLUME | UPDATE_OSD));
}

TEST_F(DispatchChange, RemovalDropsQueuedAndLaterNotifications)
{
    qv_dispatch_lock(q.queue);
    EXPECT_TRUE(write_int(s.writer, &s.w->volume, 10));
    // Holding the queue, this thread acts for its owner.
    m_config_cache_set_dispatch_change_cb(watcher.cache, q.queue, nullptr, nullptr);
    qv_dispatch_unlock(q.queue);
    q.sync();
    EXPECT_EQ(watcher.count(), 0);

    EXPECT_TRUE(write_int(s.writer, &s.w->volume, 11));
    q.sync();
    EXPECT_EQ(watcher.count(), 0);
    // The values are still there for the owner's next update.
    q.run([this] { EXPECT_TRUE(m_config_cache_update(watcher.cache)); });
    EXPECT_EQ(((Opts *)watcher.cache->opts)->volume, 11);

    // Registering again, and replacing the callback, work.
    q.run([this] { m_config_cache_set_dispatch_change_cb(watcher.cache, q.queue, Watcher::on_change, &watcher); });
    EXPECT_TRUE(write_int(s.writer, &s.w->volume, 12));
    q.sync();
    EXPECT_EQ(watcher.count(), 1);
}

TEST_F(DispatchChange, FreeingTheCacheCancelsItsNotification)
{
    qv_dispatch_lock(q.queue);
    EXPECT_TRUE(write_int(s.writer, &s.w->volume, 10));
    ta_free(watcher.cache);
    watcher.cache = nullptr;
    qv_dispatch_unlock(q.queue);
    q.sync();
    EXPECT_EQ(watcher.count(), 0);
    // The storage has no listener left.
    EXPECT_EQ(s.shadow->num_listeners, 0);
}

// The front end reports each change made by another thread's cache to its
// option-change callback on the queue's thread.
TEST(ConfigDispatchQueue, FrontEndReportsForeignChangesOnItsQueue)
{
    QueueThread q;
    struct Report {
        std::string name;
        int flags;
        bool self_update;
        std::thread::id thread;
    };
    std::vector<Report> reports;
    m_config *config = nullptr;
    q.run([&] {
        config = m_config_new(nullptr, nullptr, &root_group);
        config->option_change_callback = [](void *ctx, m_config_option *co, int flags, bool self_update) {
            ((std::vector<Report> *)ctx)->push_back({co->name, flags, self_update, std::this_thread::get_id()});
        };
        config->option_change_callback_ctx = &reports;
        m_config_set_update_dispatch_queue(config, q.queue);
    });

    m_config_cache *other = m_config_cache_from_shadow(nullptr, config->shadow, &root_group);
    Opts *o = (Opts *)other->opts;
    qv_dispatch_lock(q.queue);
    write_int(other, &o->volume, 42);
    write_int(other, &o->mode, 3);
    qv_dispatch_unlock(q.queue);
    q.sync();

    q.run([&] {
        ASSERT_EQ(reports.size(), 2u);
        EXPECT_EQ(reports[0].name, "volume");
        EXPECT_EQ(reports[0].flags, UPDATE_VOLUME);
        EXPECT_EQ(reports[1].name, "mode");
        EXPECT_EQ(reports[1].flags, UPDATE_OSD);
        for (const Report &r : reports) {
            EXPECT_FALSE(r.self_update);
            EXPECT_EQ(r.thread, q.thread.get_id());
        }
        EXPECT_EQ(config->cache->change_flags, 0u);
        EXPECT_EQ(((Opts *)config->optstruct)->volume, 42);
    });

    // The front end's own writes are not reported a second time.
    q.run([&] {
        reports.clear();
        EXPECT_EQ(m_config_set_option_cli(config, bstr0("volume"), bstr0("7"), 0), 0);
    });
    q.sync();
    q.run([&] {
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].name, "volume");
    });

    ta_free(other);
    q.run([&] { ta_free(config); });
}

TEST(ConfigGlobal, CacheAllocReadsTheSharedValues)
{
    Storage s;
    write_int(s.writer, &s.w->volume, 64);
    m_config_cache *direct = m_config_cache_from_shadow(s.parent, s.shadow, &root_group);
    m_config_cache *via_global = m_config_cache_alloc(s.parent, &s.global, &root_group);
    EXPECT_EQ(via_global->shadow, s.shadow);
    EXPECT_EQ(((Opts *)via_global->opts)->volume, 64);

    write_int(direct, &((Opts *)direct->opts)->volume, 65);
    EXPECT_TRUE(m_config_cache_update(via_global));
    EXPECT_EQ(((Opts *)via_global->opts)->volume, 65);

    // A sub-group's cache through the global.
    m_config_cache *drv = m_config_cache_alloc(s.parent, &s.global, &driver_group);
    EXPECT_EQ(((DriverOpts *)drv->opts)->width, 320);
}

TEST(ConfigGlobal, SnapshotsKeepTheirValues)
{
    Storage s;
    s.w->title = ta_xstrdup(nullptr, "first");
    m_config_cache_write_opt(s.writer, &s.w->title);
    write_int(s.writer, &s.w->volume, 5);

    void *owner = ta_xnew_context(nullptr);
    Opts *snap = (Opts *)qv_get_config_group(owner, &s.global, &root_group);
    EXPECT_EQ(snap->volume, 5);
    EXPECT_STREQ(snap->title, "first");

    ta_free(s.w->title);
    s.w->title = ta_xstrdup(nullptr, "second");
    m_config_cache_write_opt(s.writer, &s.w->title);
    write_int(s.writer, &s.w->volume, 6);
    EXPECT_EQ(snap->volume, 5);
    EXPECT_STREQ(snap->title, "first");

    // Freeing the owner frees the snapshot with its cache; the storage can
    // then go without complaint.
    ta_free(owner);
    EXPECT_EQ(s.shadow->num_listeners, 0);
}

TEST(ConfigGlobal, GroupFromDescription)
{
    Storage s;
    m_config_cache *drv_writer = m_config_cache_alloc(s.parent, &s.global, &driver_group);
    write_int(drv_writer, &((DriverOpts *)drv_writer->opts)->width, 800);

    // A registered description reads the current option values.
    m_obj_desc registered = {.name = "drv", .priv_size = sizeof(DriverOpts), .priv_defaults = &driver_defaults,
                             .options = driver_rows};
    DriverOpts *a = (DriverOpts *)m_config_group_from_desc(s.parent, nullptr, &s.global, &registered);
    EXPECT_EQ(a->width, 800);

    // Another description gets its own defaults, untouched by option writes.
    const m_option other_rows[] = {
        {.name = "width", .type = &m_option_type_int, .offset = offsetof(DriverOpts, width)},
        {},
    };
    const DriverOpts other_defaults = {.width = 123, .name = nullptr};
    m_obj_desc unregistered = {.name = "other", .priv_size = sizeof(DriverOpts), .priv_defaults = &other_defaults,
                               .options = other_rows};
    DriverOpts *b = (DriverOpts *)m_config_group_from_desc(s.parent, nullptr, &s.global, &unregistered);
    EXPECT_EQ(b->width, 123);
    write_int(drv_writer, &((DriverOpts *)drv_writer->opts)->width, 900);
    EXPECT_EQ(b->width, 123);
    EXPECT_EQ(a->width, 800);

    m_obj_desc bare = {.name = "bare", .priv_size = sizeof(DriverOpts)};
    DriverOpts *c = (DriverOpts *)m_config_group_from_desc(s.parent, nullptr, &s.global, &bare);
    EXPECT_EQ(c->width, 0);
    EXPECT_EQ(c->name, nullptr);
}

TEST(ConfigGlobal, FrontEndFromDescriptionAndArguments)
{
    Storage s;
    m_obj_desc desc = {.name = "drv", .priv_size = sizeof(DriverOpts), .priv_defaults = &driver_defaults,
                       .options = driver_rows};
    void *parent = ta_xnew_context(nullptr);

    const char *args[] = {"width", "640", "name", "cam", "width", "800", nullptr};
    m_config *config = m_config_from_obj_desc_and_args(parent, nullptr, &s.global, &desc, (char **)args);
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->global, &s.global);
    DriverOpts *o = (DriverOpts *)config->optstruct;
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->width, 800);
    EXPECT_STREQ(o->name, "cam");

    // Defaults without arguments.
    config = m_config_from_obj_desc_and_args(parent, nullptr, &s.global, &desc, nullptr);
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(((DriverOpts *)config->optstruct)->width, 320);

    // The first refused argument gives no front end.
    struct Case {
        const char *name;
        const char *value;
    };
    const Case refused[] = {{"width", "wide"}, {"height", "3"}, {"no-name", ""}};
    for (const Case &c : refused) {
        SCOPED_TRACE(c.name);
        const char *bad[] = {"name", "ok", c.name, c.value, "width", "1", nullptr};
        EXPECT_EQ(m_config_from_obj_desc_and_args(parent, nullptr, &s.global, &desc, (char **)bad), nullptr);
    }

    // Without a global there is no storage: the description's options can
    // only be listed, and no argument can be stored.
    config = m_config_from_obj_desc_and_args(parent, nullptr, nullptr, &desc, nullptr);
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->optstruct, nullptr);
    EXPECT_EQ(m_config_get_co_count(config), 2);
    const char *one[] = {"width", "640", nullptr};
    EXPECT_EQ(m_config_from_obj_desc_and_args(parent, nullptr, nullptr, &desc, (char **)one), nullptr);
    ta_free(parent);
}

} // namespace
