// Option storage and caches: change reports, forced writes, change bits up
// the group path, iteration order, names, defaults and wakeups.
#include <gtest/gtest.h>

#include <stddef.h>
#include <string.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "options/m_config_core.h"
#include "ta/ta.h"
#include "test/support/log_capture.h"

namespace {

struct SubOpts {
    int level;
    char *label;
};

struct RootOpts {
    int volume;
    char *title;
    int pulse;
    SubOpts *sub;
};

const int volume_default = 50;
const m_option sub_rows[] = {
    {.name = "level", .type = &m_option_type_int, .flags = UPDATE_AUDIO, .offset = offsetof(SubOpts, level)},
    {.name = "label", .type = &m_option_type_string, .offset = offsetof(SubOpts, label)},
    {.name = "old-level", .type = &m_option_type_alias, .alias_use_prefix = true, .offset = -1, .priv = "level"},
    {},
};
const SubOpts sub_defaults = {.level = 3, .label = nullptr};
const m_sub_options sub_group = {
    .opts = sub_rows, .size = sizeof(SubOpts), .defaults = &sub_defaults, .change_flags = UPDATE_VO};

const m_option root_rows[] = {
    {.name = "volume", .type = &m_option_type_int, .flags = UPDATE_VOLUME, .offset = offsetof(RootOpts, volume),
     .defval = &volume_default},
    {.name = "title", .type = &m_option_type_string, .offset = offsetof(RootOpts, title)},
    {.name = "pulse", .type = &m_option_type_int, .force_update = true, .offset = offsetof(RootOpts, pulse)},
    {.name = "dsp", .type = &m_option_type_subconfig, .offset = offsetof(RootOpts, sub), .priv = &sub_group},
    {.name = "gone", .type = &m_option_type_removed, .offset = -1},
    {},
};
const m_sub_options root_group = {.opts = root_rows, .size = sizeof(RootOpts)};

struct Storage {
    m_config_shadow *shadow = m_config_shadow_new(&root_group);
    void *parent = ta_xnew_context(nullptr);
    ~Storage()
    {
        ta_free(parent);
        ta_free(shadow);
    }
    m_config_cache *cache(const m_sub_options *group = &root_group)
    {
        return m_config_cache_from_shadow(parent, shadow, group);
    }
};

RootOpts *root(m_config_cache *c)
{
    return (RootOpts *)c->opts;
}

// Writes a value through a cache; the value is set in the cache's copy first.
bool write_int(m_config_cache *c, int *field, int v)
{
    *field = v;
    return m_config_cache_write_opt(c, field);
}

// The cache's report of a changed value, as its debug log shows it.
std::string changed_line(const char *name, const char *from, const char *to, uint64_t flags)
{
    char buf[200];
    snprintf(buf, sizeof(buf), "warn: Option '%s' changed from '%s' to' %s' (flags = 0x%llx)\n", name, from, to,
             (unsigned long long)flags);
    return buf;
}

int count_updates(m_config_cache *c)
{
    int n = 0;
    void *p;
    while (m_config_cache_get_next_changed(c, &p))
        n++;
    return n;
}

TEST(ConfigCache, StartsWithDefaultsAndSubGroupPointers)
{
    Storage s;
    m_config_cache *c = s.cache();
    EXPECT_EQ(root(c)->volume, 50);
    ASSERT_NE(root(c)->sub, nullptr);
    EXPECT_EQ(root(c)->sub->level, 3);
    EXPECT_FALSE(m_config_cache_update(c));
}

TEST(ConfigCache, ReportsChangesOnceWithTheirBits)
{
    Storage s;
    m_config_cache *writer = s.cache();
    m_config_cache *reader = s.cache();
    qov_test::LogCapture cap;
    reader->debug = cap.log;

    // Equal writes change nothing.
    EXPECT_FALSE(write_int(writer, &root(writer)->volume, 50));
    EXPECT_FALSE(m_config_cache_update(reader));

    // Two writes of one option: reported once, with the last value.
    EXPECT_TRUE(write_int(writer, &root(writer)->volume, 60));
    EXPECT_TRUE(write_int(writer, &root(writer)->volume, 70));
    EXPECT_EQ(count_updates(reader), 1);
    EXPECT_EQ(root(reader)->volume, 70);
    EXPECT_EQ(reader->change_flags, (uint64_t)UPDATE_VOLUME);
    EXPECT_EQ(cap.text(), changed_line("volume", "50", "70", UPDATE_VOLUME));

    // A sub-group option carries its own bits and the sub-group's.
    reader->change_flags = 0;
    EXPECT_TRUE(write_int(writer, &root(writer)->sub->level, 9));
    EXPECT_TRUE(write_int(writer, &root(writer)->volume, 80));
    EXPECT_EQ(count_updates(reader), 2);
    EXPECT_EQ(reader->change_flags, (uint64_t)(UPDATE_VOLUME | UPDATE_AUDIO | UPDATE_VO));
    EXPECT_EQ(root(reader)->sub->level, 9);
    EXPECT_FALSE(m_config_cache_update(reader));
    EXPECT_EQ(cap.text(), changed_line("volume", "70", "80", UPDATE_VOLUME) +
                              changed_line("level", "3", "9", UPDATE_AUDIO | UPDATE_VO));

    // Seen from a cache over the sub-group itself, the group's bits don't apply.
    m_config_cache *sub = s.cache(&sub_group);
    EXPECT_EQ(((SubOpts *)sub->opts)->level, 9);
    int32_t id = -1;
    ASSERT_TRUE(m_config_cache_get_next_opt(sub, &id));
    EXPECT_EQ(m_config_cache_get_option_change_mask(sub, id), (uint64_t)UPDATE_AUDIO);
    EXPECT_EQ(m_config_cache_get_option_change_mask(reader, id), (uint64_t)(UPDATE_AUDIO | UPDATE_VO));
}

TEST(ConfigCache, StringValuesAreDeepCopies)
{
    Storage s;
    m_config_cache *writer = s.cache();
    m_config_cache *reader = s.cache();
    root(writer)->title = ta_xstrdup(nullptr, "first");
    EXPECT_TRUE(m_config_cache_write_opt(writer, &root(writer)->title));
    EXPECT_TRUE(m_config_cache_update(reader));
    ASSERT_NE(root(reader)->title, root(writer)->title);
    EXPECT_STREQ(root(reader)->title, "first");
    // A later cache starts from the current value and reports nothing.
    m_config_cache *late = s.cache();
    EXPECT_STREQ(root(late)->title, "first");
    EXPECT_FALSE(m_config_cache_update(late));
}

TEST(ConfigCache, ForcedWritesAreReportedEvenWhenEqual)
{
    Storage s;
    m_config_cache *writer = s.cache();
    m_config_cache *reader = s.cache();
    qov_test::LogCapture cap;
    reader->debug = cap.log;
    EXPECT_TRUE(write_int(writer, &root(writer)->pulse, 0));
    EXPECT_EQ(count_updates(reader), 1);
    EXPECT_EQ(count_updates(reader), 0);
    // An equal value is reported as changed, but not logged as a change.
    EXPECT_EQ(cap.text(), "");

    // A later write of another option before the reader updates must not
    // make the forced write vanish.
    EXPECT_TRUE(write_int(writer, &root(writer)->pulse, 0));
    EXPECT_TRUE(write_int(writer, &root(writer)->volume, 51));
    EXPECT_EQ(count_updates(reader), 2);
    // Nor a second forced write of the same option.
    EXPECT_TRUE(write_int(writer, &root(writer)->pulse, 0));
    EXPECT_TRUE(write_int(writer, &root(writer)->pulse, 0));
    EXPECT_TRUE(m_config_cache_update(reader));
    EXPECT_FALSE(m_config_cache_update(reader));

    // A cache made after the forced write has nothing to report.
    m_config_cache *late = s.cache();
    EXPECT_FALSE(m_config_cache_update(late));
}

TEST(ConfigCache, WakeupsReachListenersOfTheGroup)
{
    Storage s;
    m_config_cache *writer = s.cache();
    m_config_cache *sub = s.cache(&sub_group);
    int writer_wakeups = 0, sub_wakeups = 0;
    auto bump = [](void *ctx) { ++*(int *)ctx; };
    m_config_cache_set_wakeup_cb(writer, bump, &writer_wakeups);
    m_config_cache_set_wakeup_cb(sub, bump, &sub_wakeups);

    write_int(writer, &root(writer)->volume, 1); // root group only
    write_int(writer, &root(writer)->sub->level, 1);
    write_int(writer, &root(writer)->sub->level, 1); // equal: nobody woken
    EXPECT_EQ(writer_wakeups, 2);
    EXPECT_EQ(sub_wakeups, 1);

    m_config_cache_set_wakeup_cb(sub, nullptr, nullptr);
    m_config_cache_set_wakeup_cb(sub, nullptr, nullptr);
    m_config_cache_set_wakeup_cb(writer, nullptr, nullptr);
    EXPECT_EQ(s.shadow->num_listeners, 0);
    EXPECT_EQ(s.shadow->listeners, nullptr);
}

TEST(ConfigCache, WritersOnOtherThreadsWakeTheReader)
{
    Storage s;
    m_config_cache *reader = s.cache();
    std::atomic<int> wakeups{0};
    m_config_cache_set_wakeup_cb(reader, [](void *ctx) { ++*(std::atomic<int> *)ctx; }, &wakeups);
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; t++) {
        threads.emplace_back([&s, t] {
            m_config_cache *c = m_config_cache_from_shadow(nullptr, s.shadow, &root_group);
            for (int i = 1; i <= 100; i++)
                write_int(c, t ? &root(c)->volume : &root(c)->sub->level, i + 1000 * t);
            ta_free(c);
        });
    }
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(wakeups.load(), 200);
    EXPECT_TRUE(m_config_cache_update(reader));
    EXPECT_EQ(root(reader)->volume, 1100);
    EXPECT_EQ(root(reader)->sub->level, 100);
    m_config_cache_set_wakeup_cb(reader, nullptr, nullptr);
}

TEST(ConfigShadow, IteratesNamesAliasesAndDefaults)
{
    Storage s;
    std::vector<std::string> names;
    char buf[80];
    for (int32_t id = -1; m_config_shadow_get_next_opt(s.shadow, &id);)
        names.push_back(m_config_shadow_get_opt_name(s.shadow, id, buf, sizeof(buf)));
    std::vector<std::string> expected = {"volume", "title", "pulse", "gone", "dsp-level", "dsp-label",
                                         "dsp-old-level"};
    EXPECT_EQ(names, expected);

    int32_t id = -1;
    m_config_shadow_get_next_opt(s.shadow, &id);
    EXPECT_EQ(*(const int *)m_config_shadow_get_opt_default(s.shadow, id), 50);
    m_config_shadow_get_next_opt(s.shadow, &id);
    EXPECT_EQ(m_config_shadow_get_opt_default(s.shadow, id), &m_option_value_default);
    m_config_shadow_get_next_opt(s.shadow, &id);
    m_config_shadow_get_next_opt(s.shadow, &id); // "gone": no storage
    EXPECT_EQ(m_config_shadow_get_opt_default(s.shadow, id), nullptr);
    m_config_shadow_get_next_opt(s.shadow, &id); // dsp-level: the group's defaults
    EXPECT_EQ(*(const int *)m_config_shadow_get_opt_default(s.shadow, id), 3);
    m_config_shadow_get_next_opt(s.shadow, &id);
    m_config_shadow_get_next_opt(s.shadow, &id);
    EXPECT_STREQ(m_config_shadow_get_alias_from_opt(s.shadow, id, buf, sizeof(buf)), "dsp-level");
    EXPECT_FALSE(m_config_shadow_get_next_opt(s.shadow, &id));

    // Composed names are cut to the buffer.
    std::string long_name(100, 'x');
    const m_option long_rows[] = {{.name = long_name.c_str(), .type = &m_option_type_int, .offset = 0}, {}};
    const m_sub_options long_group = {.prefix = "p", .opts = long_rows, .size = sizeof(int)};
    m_config_shadow *ls = m_config_shadow_new(&long_group);
    id = -1;
    ASSERT_TRUE(m_config_shadow_get_next_opt(ls, &id));
    EXPECT_EQ(strlen(m_config_shadow_get_opt_name(ls, id, buf, sizeof(buf))), 79u);
    ta_free(ls);
}

} // namespace
