// Option front end: name forms, aliases, removed and deprecated names, list
// actions, set flags, special options, backups and change callbacks.
#include <gtest/gtest.h>

#include <stddef.h>

#include <string>
#include <vector>

#include "options/m_config_frontend.h"
#include "ta/ta.h"
#include "test/support/log_capture.h"

namespace {

struct Opts {
    bool mute;
    int volume;
    char **list;
    int pulse;
    int early;
    int nofile;
    char *include;
};

const m_option rows[] = {
    {.name = "mute", .type = &m_option_type_bool, .offset = offsetof(Opts, mute)},
    {.name = "volume", .type = &m_option_type_int, .flags = UPDATE_VOLUME, .offset = offsetof(Opts, volume),
     .min = 0, .max = 100},
    {.name = "list", .type = &m_option_type_string_list, .offset = offsetof(Opts, list)},
    {.name = "pulse", .type = &m_option_type_int, .force_update = true, .offset = offsetof(Opts, pulse)},
    {.name = "early", .type = &m_option_type_int, .flags = OPTF_PRE_PARSE, .offset = offsetof(Opts, early)},
    {.name = "nofile", .type = &m_option_type_int, .flags = OPTF_NO_CONFIG_FILE, .offset = offsetof(Opts, nofile)},
    {.name = "include", .type = &m_option_type_string, .offset = offsetof(Opts, include)},
    {.name = "loudness", .type = &m_option_type_alias, .offset = -1, .priv = "volume",
     .deprecation_message = ""},
    {.name = "vol", .type = &m_option_type_alias, .offset = -1, .priv = "loudness"},
    {.name = "l", .type = &m_option_type_cli_alias, .offset = -1, .priv = "list-append"},
    {.name = "old", .type = &m_option_type_removed, .offset = -1, .priv = "use --volume"},
    {.name = "stale", .type = &m_option_type_int, .offset = offsetof(Opts, early), .deprecation_message = "x"},
    {},
};
const m_sub_options root = {.opts = rows, .size = sizeof(Opts)};

struct Changes {
    std::vector<std::string> names;
    int flags = 0;
};

struct Frontend {
    // Everything up to the verbose level; the debug line of node setting is
    // checked on its own.
    qov_test::LogCapture cap{QV_MSGL_V};
    m_config *config = m_config_new(nullptr, cap.log, &root);
    Changes changes;
    Frontend()
    {
        config->option_change_callback = [](void *ctx, m_config_option *co, int flags, bool) {
            Changes *c = (Changes *)ctx;
            c->names.push_back(co->name);
            c->flags |= flags;
        };
        config->option_change_callback_ctx = &changes;
    }
    ~Frontend() { ta_free(config); }
    Opts *opts() { return (Opts *)config->optstruct; }
    int set(const char *name, const char *value, int flags = 0)
    {
        return m_config_set_option_cli(config, bstr0(name), bstr0(value), flags);
    }
    m_config_option *co(const char *name) { return m_config_get_co_raw(config, bstr0(name)); }
    // What was logged since the last call, without the verbose lines.
    std::string log()
    {
        std::string res;
        for (const qov_test::LogEntry &e : cap.entries()) {
            if (e.level < QV_MSGL_V)
                res += std::string(qv_log_levels[e.level]) + ": " + e.text;
        }
        return res;
    }
};

std::string list_text(char **list)
{
    std::string s;
    for (int n = 0; list && list[n]; n++)
        s += std::string(n ? "," : "") + list[n];
    return s;
}

TEST(ConfigFrontend, NameForms)
{
    Frontend f;
    struct Step {
        const char *name, *value;
        int result;
        const char *log;
    } steps[] = {
        {"mute", "yes", 0, ""},
        {"no-mute", "", 0, ""},
        {"no-mute", "yes", OPT_ERR_DISALLOW_PARAM, "error: Error parsing option mute (option doesn't take a parameter)\n"},
        // Unknown names are reported too, with their own result.
        {"no-volume", "", OPT_ERR_UNKNOWN, "error: Error parsing option no-volume (option not found)\n"},
        {"nosuch", "1", OPT_ERR_UNKNOWN, "error: Error parsing option nosuch (option not found)\n"},
        {"volume", "101", OPT_ERR_INVALID,
         "error: The volume option must be <= 100: 101\n"
         "error: Error parsing option volume (parameter is outside values allowed for option)\n"},
        {"volume", "ten", OPT_ERR_INVALID,
         "error: The volume option must be an integer: ten\n"
         "error: Error parsing option volume (option parameter could not be parsed)\n"},
    };
    for (const Step &s : steps) {
        EXPECT_EQ(f.set(s.name, s.value), s.result) << s.name << "=" << s.value;
        EXPECT_EQ(f.log(), s.log) << s.name << "=" << s.value;
    }
    EXPECT_FALSE(f.opts()->mute);
    EXPECT_EQ(f.opts()->volume, 0);

    // Aliases resolve through chains; only the deprecated one warns, once.
    EXPECT_EQ(f.set("vol", "20"), 0);
    EXPECT_EQ(f.opts()->volume, 20);
    EXPECT_TRUE(f.co("loudness")->marks & M_CFG_MARK_WARNED);
    EXPECT_FALSE(f.co("vol")->marks & M_CFG_MARK_WARNED);
    EXPECT_EQ(m_config_get_co(f.config, bstr0("loudness")), f.co("volume"));

    // Removed names: not found, with the warning mark set once.
    EXPECT_EQ(f.set("old", "1"), OPT_ERR_UNKNOWN);
    EXPECT_TRUE(f.co("old")->marks & M_CFG_MARK_WARNED);
    EXPECT_EQ(f.set("stale", "2"), 0);
    EXPECT_TRUE(f.co("stale")->marks & M_CFG_MARK_WARNED);
    f.log();

    // List actions, through the option and through a command-line alias.
    EXPECT_EQ(f.set("list", "a,b"), 0);
    EXPECT_EQ(f.set("list-add", "c"), 0);
    EXPECT_EQ(f.set("l", "d"), 0);
    EXPECT_EQ(list_text(f.opts()->list), "a,b,c,d");
    EXPECT_EQ(f.set("l-append", "z"), OPT_ERR_UNKNOWN);
    EXPECT_EQ(f.set("add", "x"), OPT_ERR_UNKNOWN);
    EXPECT_EQ(m_config_get_co(f.config, bstr0("l")), nullptr);

    struct {
        const char *name;
        int needs;
    } params[] = {{"volume", 1}, {"mute", 0}, {"no-mute", 0}, {"list-clr", 0}, {"list-add", 1}, {"zzz", -1}};
    for (auto &p : params)
        EXPECT_EQ(m_config_option_requires_param(f.config, bstr0(p.name)), p.needs) << p.name;
}

// Replaced, removed and deprecated names warn the first time they are used,
// with "--" in front of the names of a top-level front end.
TEST(ConfigFrontend, ReplacedRemovedAndDeprecatedNamesWarnOnce)
{
    for (bool toplevel : {false, true}) {
        Frontend f;
        f.config->is_toplevel = toplevel;
        const char *p = toplevel ? "--" : "";
        const char *not_found = "error: Error parsing option old (option not found)\n";
        struct Step {
            const char *name;
            int result;
            std::string log;
        } steps[] = {
            {"vol", 0,
             std::string("warn: Warning: option ") + p + "loudness was replaced with " + p +
                 "volume and might be removed in the future.\n"},
            {"vol", 0, ""},
            {"loudness", 0, ""},
            {"old", OPT_ERR_UNKNOWN,
             std::string("fatal: Option ") + p + "old was removed: use --volume\n" + not_found},
            {"old", OPT_ERR_UNKNOWN, not_found},
            {"stale", 0,
             std::string("warn: Warning: option ") + p +
                 "stale is deprecated and might be removed in the future (x).\n"},
            {"stale", 0, ""},
        };
        for (const Step &s : steps) {
            EXPECT_EQ(f.set(s.name, "3"), s.result) << s.name;
            EXPECT_EQ(f.log(), s.log) << s.name << (toplevel ? " (top level)" : "");
        }
    }
}

// A replacement with its own text, and a removed name without one.
TEST(ConfigFrontend, ReplacementAndRemovalTexts)
{
    static const m_option own_rows[] = {
        {.name = "volume", .type = &m_option_type_int, .offset = 0},
        {.name = "gain", .type = &m_option_type_alias, .offset = -1, .priv = "volume",
         .deprecation_message = "use volume"},
        {.name = "gone", .type = &m_option_type_removed, .offset = -1},
        {},
    };
    static const m_sub_options own_root = {.opts = own_rows, .size = sizeof(int)};
    qov_test::LogCapture cap;
    m_config *config = m_config_new(nullptr, cap.log, &own_root);
    EXPECT_EQ(m_config_set_option_cli(config, bstr0("gain"), bstr0("4"), 0), 0);
    EXPECT_EQ(m_config_set_option_cli(config, bstr0("gone"), bstr0("4"), 0), OPT_ERR_UNKNOWN);
    EXPECT_EQ(cap.text(), "warn: Warning: option gain was replaced with volume: use volume\n"
                          "v: Setting option 'gain' = '4' (flags = 0)\n"
                          "fatal: Option gone was removed.\n"
                          "error: Error parsing option gone (option not found)\n");

    // Setting from a node logs the outcome at debug level; a string node
    // is parsed without messages of its own.
    qov_node node = {};
    node.format = QOV_FORMAT_INT64;
    node.u.int64 = 5;
    EXPECT_EQ(m_config_set_option_node(config, bstr0("volume"), &node, 0), 0);
    node.format = QOV_FORMAT_STRING;
    node.u.string = (char *)"ten";
    EXPECT_EQ(m_config_set_option_node(config, bstr0("volume"), &node, 0), OPT_ERR_INVALID);
    EXPECT_EQ(cap.text(), "debug: Setting option 'volume' = 5 (flags = 0) -> 0\n"
                          "debug: Setting option 'volume' = \"ten\" (flags = 0) -> -3\n");
    ta_free(config);
}

TEST(ConfigFrontend, SetFlags)
{
    Frontend f;
    EXPECT_EQ(f.set("volume", "5", SETOPT_PRE_PARSE_ONLY), 0);
    EXPECT_EQ(f.opts()->volume, 0);
    EXPECT_EQ(f.set("early", "5", SETOPT_PRE_PARSE_ONLY), 0);
    EXPECT_EQ(f.opts()->early, 5);
    EXPECT_EQ(f.set("early", "6", SETOPT_NO_PRE_PARSE), OPT_ERR_INVALID);
    EXPECT_EQ(f.log(), "");

    EXPECT_EQ(f.set("volume", "5", SETOPT_CHECK_ONLY), 1);
    EXPECT_EQ(f.set("volume", "500", SETOPT_CHECK_ONLY), OPT_ERR_INVALID);
    EXPECT_EQ(f.log(), "error: The volume option must be <= 100: 500\n"
                       "error: Error parsing option volume (parameter is outside values allowed for option)\n");
    EXPECT_EQ(f.opts()->volume, 0);

    EXPECT_EQ(f.set("nofile", "1", SETOPT_FROM_CONFIG_FILE), OPT_ERR_INVALID);
    EXPECT_EQ(f.log(), "error: The nofile option can't be used in a config file.\n");
    EXPECT_EQ(f.set("nofile", "1", SETOPT_FROM_CMDLINE), 0);

    // Command-line values are preserved, but bad values still reported.
    EXPECT_EQ(f.set("volume", "30", SETOPT_FROM_CMDLINE), 0);
    EXPECT_EQ(f.set("volume", "40", SETOPT_PRESERVE_CMDLINE), 1);
    EXPECT_EQ(f.set("volume", "400", SETOPT_PRESERVE_CMDLINE), OPT_ERR_INVALID);
    EXPECT_EQ(f.log(), "error: The volume option must be <= 100: 400\n"
                       "error: Error parsing option volume (parameter is outside values allowed for option)\n");
    EXPECT_EQ(f.opts()->volume, 30);
    EXPECT_EQ(f.set("mute", "yes", SETOPT_FROM_CONFIG_FILE), 0);
    EXPECT_TRUE(f.co("mute")->marks & M_CFG_MARK_DEFERRED);
    EXPECT_EQ(f.set("mute", "no", SETOPT_NO_OVERWRITE), 1);
    EXPECT_TRUE(f.opts()->mute);

    // Special options do nothing when only checking.
    int includes = 0;
    f.config->includefunc = [](void *ctx, char *, int) {
        ++*(int *)ctx;
        return 0;
    };
    f.config->includefunc_ctx = &includes;
    f.config->is_toplevel = true;
    EXPECT_EQ(f.set("include", "x.conf", SETOPT_CHECK_ONLY), 1);
    EXPECT_EQ(includes, 0);
    EXPECT_EQ(f.set("include", "x.conf"), 1);
    EXPECT_EQ(includes, 1);
    EXPECT_EQ(f.set("include", ""), OPT_ERR_INVALID);
}

TEST(ConfigFrontend, IncludeNestingStopsAtEight)
{
    Frontend f;
    struct Ctx {
        m_config *config;
        int depth = 0, deepest_result = 0;
    } ctx{f.config};
    f.config->includefunc = [](void *p, char *name, int) {
        Ctx *c = (Ctx *)p;
        c->depth++;
        int r = m_config_set_option_cli(c->config, bstr0("include"), bstr0(name), 0);
        if (r < 0)
            c->deepest_result = r;
        return 0;
    };
    f.config->includefunc_ctx = &ctx;
    EXPECT_EQ(f.set("include", "self.conf"), 1);
    EXPECT_EQ(ctx.depth, 8);
    EXPECT_EQ(ctx.deepest_result, OPT_ERR_INVALID);
    EXPECT_EQ(f.log(), "error: Maximum 'include' nesting depth exceeded.\n"
                       "error: Error parsing option include (option parameter could not be parsed)\n");
    EXPECT_EQ(f.config->recursion_depth, 0);
}

TEST(ConfigFrontend, ChangeCallbacksAndForcedRows)
{
    Frontend f;
    f.set("volume", "7");
    f.set("volume", "7");
    f.set("pulse", "1");
    f.set("pulse", "1");
    std::vector<std::string> expected = {"volume", "pulse", "pulse"};
    EXPECT_EQ(f.changes.names, expected);
    EXPECT_EQ(f.changes.flags, UPDATE_VOLUME);

    // A change made in place and published reaches other caches.
    m_config_cache *other = m_config_cache_from_shadow(nullptr, f.config->shadow, &root);
    f.opts()->volume = 9;
    m_config_notify_change_opt_ptr(f.config, &f.opts()->volume);
    EXPECT_TRUE(m_config_cache_update(other));
    EXPECT_EQ(((Opts *)other->opts)->volume, 9);
    ta_free(other);
}

TEST(ConfigFrontend, FileLocalBackups)
{
    Frontend f;
    f.set("volume", "10");
    f.set("list", "a");
    EXPECT_EQ(f.set("volume", "20", SETOPT_BACKUP), 0);
    EXPECT_EQ(f.set("volume", "30", SETOPT_BACKUP), 0);
    EXPECT_EQ(f.set("list-add", "b", SETOPT_BACKUP), 0);
    EXPECT_TRUE(f.co("volume")->marks & M_CFG_MARK_FILE_LOCAL);
    m_config_restore_backups(f.config);
    EXPECT_EQ(f.opts()->volume, 10);
    EXPECT_EQ(list_text(f.opts()->list), "a");
    EXPECT_FALSE(f.co("volume")->marks & M_CFG_MARK_FILE_LOCAL);
    EXPECT_EQ(f.config->backup_opts, nullptr);

    // Watch-later comparison against the backed-up values.
    m_config_backup_watch_later_opts(f.config);
    char volume[] = "volume", mute[] = "mute";
    EXPECT_FALSE(m_config_watch_later_backup_opt_changed(f.config, volume));
    f.set("volume", "11");
    EXPECT_TRUE(m_config_watch_later_backup_opt_changed(f.config, volume));
    EXPECT_FALSE(m_config_watch_later_backup_opt_changed(f.config, mute));

    // A backup left at destruction is restored without crashing.
    f.set("list", "q", SETOPT_BACKUP);
}

TEST(ConfigFrontend, OptionListPrinting)
{
    Frontend f;
    f.config->is_toplevel = true;
    m_config_print_option_list(f.config, "*");
    auto line = [](std::string name, const char *rest) {
        name.resize(30, ' ');
        return "info:  --" + name + rest + "\n";
    };
    std::string actions;
    for (const char *a : {"add", "append", "clr", "del", "pre", "set", "toggle", "remove"})
        actions += std::string("info:     --list-") + a + "\n";
    EXPECT_EQ(f.log(), "info: Options:\ninfo: \n" + line("early", " Integer (default: 0)") +
                           line("include", " String (default: )") +
                           line("l", " alias for --list-append (CLI/config files only)") +
                           line("list", " String list (default: )") + actions +
                           line("loudness", " alias [deprecated] for volume") + line("mute", " Flag (default: no)") +
                           line("nofile", " Integer (default: 0) [not in config files]") + line("old", " removed") +
                           line("pulse", " Integer (default: 0)") +
                           line("stale", " Integer (default: 0) [deprecated]") + line("vol", " alias for loudness") +
                           line("volume", " Integer (0 to 100) (default: 0)") + "info: \ninfo: Total: 20 options\n");

    // A pattern selects the names that contain it.
    m_config_print_option_list(f.config, "vol");
    EXPECT_EQ(f.log(), "info: Options:\ninfo: \n" + line("vol", " alias for loudness") +
                           line("volume", " Integer (0 to 100) (default: 0)") + "info: \ninfo: Total: 2 options\n");
}

TEST(ConfigFrontend, FindsEntriesByExactName)
{
    Frontend f;
    const char held[] = "volumes\0mute";
    struct Case {
        bstr name;
        const char *entry; // nullptr: not found
    } cases[] = {
        {bstr0("volume"), "volume"},
        {bstr0("l"), "l"},
        {bstr0("stale"), "stale"},
        {bstr_from(held, 6), "volume"}, // a name without a NUL after it
        {bstr_from(held, 7), nullptr},
        {bstr_from(held, 5), nullptr},
        {bstr_from(held + 7, 5), nullptr}, // a NUL in front of the name
        {bstr_from(held + 8, 4), "mute"},
        {bstr_from(held + 8, 5), nullptr}, // "mute" and its NUL
        {bstr0(""), nullptr},
        {bstr0("a"), nullptr},
        {bstr0("zzz"), nullptr},
        {bstr0("Volume"), nullptr},
    };
    for (const Case &c : cases) {
        m_config_option *co = m_config_get_co_raw(f.config, c.name);
        EXPECT_STREQ(co ? co->name : nullptr, c.entry) << std::string((const char *)c.name.start, c.name.len);
    }
}

TEST(ConfigFrontend, ListsAndPositionalNames)
{
    Frontend f;
    EXPECT_EQ(m_config_get_co_count(f.config), 12);
    char **names = m_config_list_options(nullptr, f.config);
    EXPECT_STREQ(names[0], "mute");
    EXPECT_STREQ(names[11], "stale");
    EXPECT_EQ(names[12], nullptr);
    ta_free(names);
    // Deprecated rows are skipped: "loudness" is not the 7th name.
    EXPECT_STREQ(m_config_get_positional_option(f.config, 7), "vol");
    EXPECT_EQ(m_config_get_positional_option(f.config, 10), nullptr);
}

} // namespace
