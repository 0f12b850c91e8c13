// Profiles: stored assignments, nesting limits, self reference, conditions,
// restore modes and the node description.
#include <gtest/gtest.h>

#include <stddef.h>
#include <string.h>

#include <string>

#include "misc/node.h"
#include "options/m_config_profiles.h"
#include "ta/ta.h"
#include "test/support/log_capture.h"

namespace {

struct Opts {
    int volume;
    int speed;
    char **profile;
};

const m_option rows[] = {
    {.name = "volume", .type = &m_option_type_int, .offset = offsetof(Opts, volume), .min = 0, .max = 100},
    {.name = "speed", .type = &m_option_type_int, .offset = offsetof(Opts, speed)},
    {.name = "profile", .type = &m_option_type_string_list, .offset = offsetof(Opts, profile)},
    {.name = "show-profile", .type = &m_option_type_string, .flags = OPTF_OPTIONAL_PARAM, .offset = -1},
    {},
};
const m_sub_options root = {.opts = rows, .size = sizeof(Opts)};

struct Frontend {
    qov_test::LogCapture cap{QV_MSGL_V};
    m_config *config = m_config_new(nullptr, cap.log, &root);
    Frontend() { config->use_profiles = true; }
    ~Frontend() { ta_free(config); }
    Opts *opts() { return (Opts *)config->optstruct; }
    int add(const char *profile, const char *name, const char *value)
    {
        return m_config_set_profile_option(config, m_config_add_profile(config, profile), bstr0(name),
                                           bstr0(value));
    }
    int set(const char *name, const char *value)
    {
        return m_config_set_option_cli(config, bstr0(name), bstr0(value), 0);
    }
    // What was logged since the last call; the verbose lines only when asked,
    // without the front end's "Setting option" lines.
    std::string log(bool verbose = false)
    {
        std::string res;
        for (const qov_test::LogEntry &e : cap.entries()) {
            if (e.level > (verbose ? QV_MSGL_V : QV_MSGL_INFO) || e.text.rfind("Setting option", 0) == 0)
                continue;
            res += std::string(qv_log_levels[e.level]) + ": " + e.text;
        }
        return res;
    }
};

const char parse_failed[] = "error: Error parsing option profile (option parameter could not be parsed)\n";

TEST(Profiles, StoresValidatedAssignmentsAndMetadata)
{
    Frontend f;
    EXPECT_EQ(f.add("p", "volume", "10"), 1);
    EXPECT_EQ(f.add("p", "volume", "1000"), OPT_ERR_INVALID);
    EXPECT_EQ(f.add("p", "nosuch", "1"), OPT_ERR_UNKNOWN);
    EXPECT_EQ(f.add("p", "profile-desc", "a test"), 0);
    EXPECT_EQ(f.add("p", "profile-cond", "  x > 1 "), 0);
    EXPECT_EQ(f.add("p", "profile-restore", "copy-equal"), 1);
    EXPECT_LT(f.add("p", "profile-restore", "bogus"), 0);
    EXPECT_EQ(f.log(), "error: The volume option must be <= 100: 1000\n"
                       "error: Error parsing option volume (parameter is outside values allowed for option)\n"
                       "error: Error parsing option nosuch (option not found)\n"
                       "fatal: Invalid value for option profile-restore: bogus\n"
                       "info: Valid values are:\n"
                       "info:     default\n"
                       "info:     copy\n"
                       "info:     copy-equal\n");
    m_profile *p = m_config_get_profile0(f.config, "p");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->num_opts, 1);
    EXPECT_STREQ(p->cond, "x > 1");
    EXPECT_EQ(f.add("p", "profile-cond", "   "), 0);
    EXPECT_EQ(p->cond, nullptr);
    EXPECT_EQ(m_config_add_profile(f.config, ""), m_config_add_profile(f.config, "default"));

    qov_node list = m_config_get_profiles(f.config);
    ASSERT_EQ(list.u.list->num, 2); // newest first: "default", then "p"
    qov_node *np = &list.u.list->values[1];
    EXPECT_STREQ(node_map_get(np, "name")->u.string, "p");
    EXPECT_STREQ(node_map_get(np, "profile-desc")->u.string, "a test");
    EXPECT_EQ(node_map_get(np, "profile-cond"), nullptr);
    EXPECT_STREQ(node_map_get(np, "profile-restore")->u.string, "copy-equal");
    qov_node *opts = node_map_get(np, "options");
    ASSERT_EQ(opts->u.list->num, 1);
    EXPECT_STREQ(node_map_get(&opts->u.list->values[0], "value")->u.string, "10");
    ta_free(node_get_alloc(&list));

    Frontend empty;
    qov_node none = m_config_get_profiles(empty.config);
    EXPECT_EQ(none.u.list->num, 0);
    ta_free(node_get_alloc(&none));
}

TEST(Profiles, NestingSelfReferenceAndUnknownNames)
{
    Frontend f;
    // A self reference is refused, the rest of the profile still applies.
    f.add("self", "profile", "self");
    f.add("self", "volume", "5");
    EXPECT_EQ(m_config_set_profile(f.config, "self", 0), 0);
    EXPECT_EQ(f.opts()->volume, 5);
    EXPECT_EQ(f.log(true), std::string("v: Applying profile 'self'...\n"
                                       "v: Applying profile 'self'...\n"
                                       "warn: Profile 'self' has already been applied.\n") +
                               parse_failed);
    EXPECT_EQ(m_config_set_profile(f.config, "missing", 0), OPT_ERR_INVALID);
    EXPECT_EQ(f.set("profile", "missing"), OPT_ERR_INVALID);
    EXPECT_EQ(f.log(), std::string("warn: Unknown profile 'missing'.\n"
                                   "warn: Unknown profile 'missing'.\n") +
                           parse_failed);

    // A chain: pN applies p(N+1); the deepest sets speed to its number.
    auto chain = [](Frontend &fe, int levels) {
        for (int n = 0; n < levels; n++) {
            std::string name = "p" + std::to_string(n);
            if (n + 1 < levels)
                fe.add(name.c_str(), "profile", ("p" + std::to_string(n + 1)).c_str());
            else
                fe.add(name.c_str(), "speed", std::to_string(n).c_str());
        }
    };
    Frontend ok;
    chain(ok, 21);
    EXPECT_EQ(ok.set("profile", "p0"), 0);
    EXPECT_EQ(ok.opts()->speed, 20);
    EXPECT_EQ(ok.log(), "");
    Frontend deep;
    chain(deep, 22);
    deep.set("profile", "p0");
    EXPECT_EQ(deep.opts()->speed, 0);
    EXPECT_EQ(deep.log(), std::string("warn: Profile inclusion too deep.\n") + parse_failed);
}

TEST(Profiles, RestoreModes)
{
    for (const char *mode : {"copy", "copy-equal"}) {
        Frontend f;
        f.set("volume", "10");
        f.set("speed", "1");
        f.add("r", "profile-restore", mode);
        f.add("r", "volume", "50");
        f.add("r", "speed", "2");
        EXPECT_EQ(m_config_set_profile(f.config, "r", 0), 0);
        EXPECT_EQ(f.opts()->volume, 50);
        // Applied twice: the first backup stays.
        EXPECT_EQ(m_config_set_profile(f.config, "r", 0), 0);
        f.set("speed", "7"); // changed by the user after the profile
        EXPECT_EQ(m_config_restore_profile(f.config, "r"), 0);
        EXPECT_EQ(f.opts()->volume, 10) << mode;
        EXPECT_EQ(f.opts()->speed, strcmp(mode, "copy") == 0 ? 1 : 7) << mode;
        EXPECT_EQ(m_config_get_profile0(f.config, "r")->backups, nullptr);
        f.log();
        EXPECT_EQ(m_config_restore_profile(f.config, "r"), 0); // only warns
        EXPECT_EQ(m_config_restore_profile(f.config, "none"), OPT_ERR_INVALID);
        EXPECT_EQ(f.log(true), "v: Restoring from profile 'r'...\n"
                               "warn: Profile 'r' contains no restore data.\n"
                               "v: Restoring from profile 'none'...\n"
                               "warn: Unknown profile 'none'.\n");
        // Restore data left at destruction is freed with the front end.
        EXPECT_EQ(m_config_set_profile(f.config, "r", 0), 0);
        EXPECT_NE(m_config_get_profile0(f.config, "r")->backups, nullptr);
    }
}

TEST(Profiles, DefaultProfileIsAppliedOnceAndForgotten)
{
    Frontend f;
    f.add(nullptr, "speed", "3");
    m_config_finish_default_profile(f.config, 0);
    EXPECT_EQ(f.opts()->speed, 3);
    EXPECT_EQ(m_config_get_profile0(f.config, "default")->num_opts, 0);
    f.set("speed", "4");
    m_config_finish_default_profile(f.config, 0);
    EXPECT_EQ(f.opts()->speed, 4);
}

TEST(Profiles, ListingAndShowing)
{
    Frontend f;
    EXPECT_EQ(f.set("profile", "help"), OPT_EXIT);
    EXPECT_EQ(f.log(), "info: No profiles have been defined.\n");

    f.add("inner", "speed", "2");
    f.add("other", "volume", "3");
    f.add("outer", "profile-desc", "the outer one");
    f.add("outer", "profile-cond", "p > 1");
    f.add("outer", "profile", ",inner,,other");
    f.add("outer", "volume", "4");
    f.log();
    struct Case {
        const char *name, *value;
        const char *log;
    } cases[] = {
        {"profile", "help",
         "info: Available profiles:\n"
         "info: \touter\tthe outer one\n"
         "info: \tother\t\n"
         "info: \tinner\t\n"},
        {"show-profile", "",
         "info: Available profiles:\n"
         "info: \touter\tthe outer one\n"
         "info: \tother\t\n"
         "info: \tinner\t\n"},
        // Nested profiles are shown indented; empty list elements are skipped.
        {"show-profile", "outer",
         "info: Profile outer: the outer one\n"
         "info:  profile-cond=p > 1\n"
         "info:  profile=,inner,,other\n"
         "info:   speed=2\n"
         "info:   volume=3\n"
         "info:  volume=4\n"},
        {"show-profile", "inner", "info: Profile inner: \ninfo:  speed=2\n"},
        {"show-profile", "nosuch", "error: Unknown profile 'nosuch'.\n"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(f.set(c.name, c.value), OPT_EXIT) << c.name << "=" << c.value;
        EXPECT_EQ(f.log(), c.log) << c.name << "=" << c.value;
    }
}

} // namespace
