// The device list through the hotplug watcher, with two test drivers in the
// autoprobe slots: "auto" first, then each driver's entries; a failed
// hotplug set-up leaves only that driver out; device notices rebuild it.
#include <gtest/gtest.h>

#include "audio/test/ao_env.h"

namespace qov_test {
namespace {

struct DriverWorld {
    std::vector<std::pair<const char *, const char *>> devices[2];
    bool hotplug_fails[2] = {};
    int inits[2] = {}, uninits[2] = {};
    ao *watching[2] = {};
};
DriverWorld world;

int slot_of(ao *ao)
{
    return strcmp(ao->driver->name, "first") == 0 ? 0 : 1;
}

void list_devices(ao *ao, ao_device_list *list)
{
    for (auto &[name, desc] : world.devices[slot_of(ao)]) {
        ao_device_desc e = {name, desc};
        ao_device_list_add(list, ao, &e);
    }
}

int hotplug_init(ao *ao)
{
    int s = slot_of(ao);
    world.inits[s]++;
    if (world.hotplug_fails[s])
        return -1;
    world.watching[s] = ao;
    return 0;
}

void hotplug_uninit(ao *ao)
{
    int s = slot_of(ao);
    world.uninits[s]++;
    world.watching[s] = nullptr;
}

const ao_driver first = {.name = "first", .description = "test", .list_devices = list_devices,
                         .hotplug_init = hotplug_init, .hotplug_uninit = hotplug_uninit};
const ao_driver second = {.name = "second", .description = "test", .list_devices = list_devices,
                          .hotplug_init = hotplug_init, .hotplug_uninit = hotplug_uninit};
const ao_driver plain = {.name = "plain", .description = "test"};

std::string text(ao_device_list *list)
{
    std::string res;
    for (int n = 0; n < list->num_devices; n++)
        res += std::string(n ? "; " : "") + list->devices[n].name + " (" + list->devices[n].desc + ")";
    return res;
}

TEST(AoHotplug, DeviceListFromEveryAutoprobeDriver)
{
    RegisteredDriver a(0, &first), b(1, &second);
    struct Row {
        bool first_fails, second_fails;
        const char *list;
        int kept;  // whose output watches for notices, -1 none
    };
    const Row rows[] = {
        {false, false, "auto (Autoselect device); first/UID-1 (Speakers); first/UID-2 (UID-2); second/UID-1 (Speakers)",
         0},
        {true, false, "auto (Autoselect device); second/UID-1 (Speakers)", 1},
        {false, true, "auto (Autoselect device); first/UID-1 (Speakers); first/UID-2 (UID-2)", 0},
        {true, true, "auto (Autoselect device)", -1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::to_string(r.first_fails) + std::to_string(r.second_fails));
        world = {};
        world.devices[0] = {{"UID-1", "Speakers"}, {"UID-2", ""}};
        world.devices[1] = {{"UID-1", "Speakers"}};
        world.hotplug_fails[0] = r.first_fails;
        world.hotplug_fails[1] = r.second_fails;
        AoEnv env;
        ao_hotplug *hp = ao_hotplug_create(env.global, AoEnv::wakeup_cb, &env);
        EXPECT_EQ(text(ao_hotplug_get_device_list(hp, nullptr)), r.list);
        EXPECT_EQ(world.inits[0], 1);
        EXPECT_EQ(world.inits[1], 1);
        for (int s = 0; s < 2; s++)
            EXPECT_EQ(world.watching[s] != nullptr, r.kept == s) << s;
        // Only the second of two working watchers is closed again.
        EXPECT_EQ(world.uninits[1], r.kept == 0 && !r.second_fails ? 1 : 0);

        // A device notice makes the next read a new list; without one the cached list stays.
        EXPECT_FALSE(ao_hotplug_check_update(hp));
        if (r.kept >= 0) {
            world.devices[r.kept].push_back({"UID-9", "New"});
            ao_hotplug_event(world.watching[r.kept]);
            ao_hotplug_event(world.watching[r.kept]);
            EXPECT_EQ(env.wakeups.load(), 1);
            EXPECT_TRUE(ao_hotplug_check_update(hp));
            EXPECT_FALSE(ao_hotplug_check_update(hp));
            EXPECT_NE(text(ao_hotplug_get_device_list(hp, nullptr)).find("/UID-9 (New)"), std::string::npos);
        }
        ao_hotplug_destroy(hp);
        EXPECT_EQ(world.watching[0], nullptr);
        EXPECT_EQ(world.watching[1], nullptr);
    }
}

TEST(AoHotplug, DriversWithoutAListGiveADefaultEntry)
{
    RegisteredDriver a(0, &plain), b(1, &plain);
    AoEnv env;
    ao_hotplug *hp = ao_hotplug_create(env.global, AoEnv::wakeup_cb, &env);
    EXPECT_EQ(text(ao_hotplug_get_device_list(hp, nullptr)),
              "auto (Autoselect device); plain (Default (plain)); plain (Default (plain))");
    EXPECT_FALSE(ao_hotplug_check_update(hp));
    ao_hotplug_destroy(hp);

    ao_device_list *list = ta_xnew(nullptr, ao_device_list);
    ao *out = ao_alloc(true, env.global, AoEnv::wakeup_cb, &env, "plain");
    ASSERT_TRUE(out);
    ao_device_desc empty = {"", nullptr};
    ao_device_list_add(list, out, &empty);
    EXPECT_EQ(text(list), "plain (Default)");
    ao_uninit(out);
    ta_free(list);
}

TEST(AoHotplug, PrintedListAndThePlaybackDriversWatcher)
{
    RegisteredDriver a(0, &second), b(1, &plain);
    world = {};
    world.devices[1] = {{"UID-1", "Speakers"}};
    AoEnv env;
    ao_print_devices(env.global, env.cap.log, nullptr);
    std::vector<std::string> lines;
    for (const LogEntry &e : env.cap.entries()) {
        if (e.level == QV_MSGL_INFO)
            lines.push_back(e.text);
    }
    EXPECT_EQ(lines, std::vector<std::string>({"List of detected audio devices:\n",
                                               "  'auto' (Autoselect device)\n", "  'second/UID-1' (Speakers)\n",
                                               "  'plain' (Default (plain))\n"}));
    EXPECT_EQ(world.watching[1], nullptr);  // the temporary watcher is gone

    // The playing output's driver is watched first when it has notices.
    RegisteredDriver c(3, &first);
    world = {};
    ao *playing = ao_alloc(false, env.global, AoEnv::wakeup_cb, &env, "first");
    ASSERT_TRUE(playing);
    ao_hotplug *hp = ao_hotplug_create(env.global, AoEnv::wakeup_cb, &env);
    ao_hotplug_get_device_list(hp, playing);
    EXPECT_NE(world.watching[0], nullptr);
    EXPECT_EQ(world.inits[1], 1);
    EXPECT_EQ(world.uninits[1], 1);  // "second" listed, then closed: "first" already watches
    ao_hotplug_destroy(hp);
    ao_uninit(playing);
}

}  // namespace
}  // namespace qov_test
