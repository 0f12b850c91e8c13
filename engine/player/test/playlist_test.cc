// The player's playlist: its operations as a table of steps with the list,
// ids, current entry and the next and previous entries they leave; shuffle
// and unshuffle; nested playlists; transfers and base paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "player/playlist.h"
#include "ta/ta.h"

namespace {

// A list of entries named by one letter each.
struct List {
    playlist *pl = playlist_new(nullptr);
    explicit List(const std::string &names = "")
    {
        for (char c : names)
            playlist_append_file(pl, std::string(1, c).c_str());
    }
    ~List() { ta_free(pl); }
    playlist_entry *at(char name)
    {
        for (int n = 0; n < pl->num_entries; n++) {
            if (pl->entries[n]->filename == std::string(1, name))
                return pl->entries[n];
        }
        return nullptr;
    }
    // Names in order; indexes are checked against positions on the way.
    std::string names()
    {
        std::string res;
        for (int n = 0; n < pl->num_entries; n++) {
            EXPECT_EQ(pl->entries[n]->pl_index, n);
            EXPECT_EQ(pl->entries[n]->pl, pl);
            res += pl->entries[n]->filename;
        }
        return res;
    }
    std::string ids()
    {
        std::string res;
        for (int n = 0; n < pl->num_entries; n++)
            res += std::to_string(pl->entries[n]->id);
        return res;
    }
};

std::string name_of(playlist_entry *e)
{
    return e ? e->filename : "-";
}

struct Step {
    const char *what;
    std::function<void(List &)> op;
    const char *names;
    const char *ids;
    const char *current;  // "-" for none
    const char *next, *prev;
};

TEST(Playlist, OperationsAsATable)
{
    List l;
    const Step steps[] = {
        // An empty list that has not started: next is the first entry.
        {"insert into empty", [](List &l) { playlist_append_file(l.pl, "P"); }, "P", "1", "-", "P", "-"},
        {"append two", [](List &l) { playlist_append_file(l.pl, "Q"); playlist_append_file(l.pl, "R"); },
         "PQR", "123", "-", "P", "-"},
        {"insert before Q", [](List &l) { playlist_insert_at(l.pl, playlist_entry_new("S"), l.at('Q')); },
         "PSQR", "1423", "-", "P", "-"},
        {"current Q", [](List &l) { l.pl->current = l.at('Q'); }, "PSQR", "1423", "Q", "R", "S"},
        // Removing the current entry makes its successor current, and the
        // successor is then "next" itself.
        {"remove current", [](List &l) { playlist_remove(l.pl, l.at('Q')); }, "PSR", "143", "R", "R", "S"},
        {"move P to end", [](List &l) { playlist_move(l.pl, l.at('P'), nullptr); }, "SRP", "431", "R", "R", "S"},
        {"move P before S", [](List &l) { playlist_move(l.pl, l.at('P'), l.at('S')); }, "PSR", "143", "R", "R", "S"},
        {"move S before itself", [](List &l) { playlist_move(l.pl, l.at('S'), l.at('S')); }, "PSR", "143", "R", "R",
         "S"},
        {"move S before R", [](List &l) { playlist_move(l.pl, l.at('S'), l.at('R')); }, "PSR", "143", "R", "R", "S"},
        {"move R before P", [](List &l) { playlist_move(l.pl, l.at('R'), l.at('P')); }, "RPS", "314", "R", "R", "-"},
        {"played R", [](List &l) { l.pl->current_was_replaced = false; }, "RPS", "314", "R", "P", "-"},
        // Removing the current last entry leaves none current.
        {"current S removed",
         [](List &l) {
             l.pl->current = l.at('S');
             playlist_remove(l.pl, l.at('S'));
             l.pl->playlist_started = true;
         },
         "RP", "31", "-", "-", "-"},
        {"completed", [](List &l) { l.pl->playlist_completed = true; }, "RP", "31", "-", "-", "P"},
        {"clear except current",
         [](List &l) {
             l.pl->current = l.at('P');
             playlist_clear_except_current(l.pl);
         },
         "P", "1", "P", "P", "-"},
        // Ids are never reused, not even after clearing.
        {"clear and insert",
         [](List &l) {
             l.pl->current = nullptr;
             playlist_clear(l.pl);
             playlist_append_file(l.pl, "T");
         },
         "T", "5", "-", "T", "-"},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        s.op(l);
        EXPECT_EQ(l.names(), s.names);
        EXPECT_EQ(l.ids(), s.ids);
        EXPECT_EQ(name_of(l.pl->current), s.current);
        EXPECT_EQ(name_of(playlist_get_next(l.pl, +1)), s.next);
        EXPECT_EQ(name_of(playlist_get_next(l.pl, -1)), s.prev);
        EXPECT_EQ(playlist_entry_count(l.pl), (int)strlen(s.names));
    }
    EXPECT_FALSE(l.pl->playlist_completed || l.pl->playlist_started || l.pl->current_was_replaced);
}

TEST(Playlist, ShuffleKeepsEntriesAndUnshuffleRestoresTheOrder)
{
    const std::string names = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    List l(names);
    bool moved = false;
    for (int round = 0; round < 5 && !moved; round++) {
        playlist_shuffle(l.pl);
        std::string got = l.names();
        std::string sorted = got;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, names);
        moved = got != names;
        // Entries added after the shuffle keep their place at the end.
        if (round == 0)
            playlist_append_file(l.pl, "a");
        playlist_unshuffle(l.pl);
        EXPECT_EQ(l.names(), names + "a");
        playlist_remove(l.pl, l.at('a'));
    }
    EXPECT_TRUE(moved) << "five shuffles of 26 entries never changed the order";
}

TEST(Playlist, EntriesAndLookups)
{
    List l("AB");
    playlist_entry *e = playlist_entry_new("file:///x/y%20z.mkv");
    EXPECT_STREQ(e->filename, "/x/y z.mkv");
    EXPECT_EQ(e->pl_index, -1);
    EXPECT_EQ(e->original_index, -1);
    EXPECT_EQ(playlist_entry_get_rel(e, 1), nullptr);
    playlist_param params[] = {{bstr0("start"), bstr0("5")}, {bstr0("end"), bstr0("7")}};
    playlist_entry_add_params(e, params, 2);
    playlist_insert_at(l.pl, e, nullptr);
    ASSERT_EQ(e->num_params, 2);
    EXPECT_TRUE(bstr_equals0(e->params[1].value, "7"));
    EXPECT_EQ(playlist_entry_to_index(l.pl, e), 2);
    EXPECT_EQ(playlist_entry_from_index(l.pl, 2), e);
    EXPECT_EQ(playlist_entry_from_index(l.pl, 3), nullptr);
    EXPECT_EQ(playlist_entry_to_index(l.pl, nullptr), -1);
    EXPECT_EQ(name_of(playlist_get_first(l.pl)), "A");
    EXPECT_EQ(name_of(playlist_get_last(l.pl)), "/x/y z.mkv");

    // A reserved entry survives its removal until its reference goes.
    e->reserved = 1;
    playlist_remove(l.pl, e);
    EXPECT_TRUE(e->removed);
    EXPECT_EQ(e->pl, nullptr);
    EXPECT_EQ(e->reserved, 0);
    EXPECT_STREQ(e->filename, "/x/y z.mkv");
    playlist_entry_unref(e);

    playlist_add_base_path(l.pl, bstr0("/base/"));
    playlist_append_file(l.pl, "http://host/c");
    playlist_add_base_path(l.pl, bstr0("/other"));
    EXPECT_STREQ(l.pl->entries[0]->filename, "/base/A");
    EXPECT_STREQ(l.pl->entries[2]->filename, "http://host/c");
    playlist_add_base_path(l.pl, bstr0("."));
    EXPECT_STREQ(l.pl->entries[1]->filename, "/base/B");
    playlist_set_stream_flags(l.pl, 8);
    EXPECT_EQ(l.pl->entries[2]->stream_flags, 8);
    char *exts[] = {(char *)"mp4", (char *)"mkv", nullptr};
    EXPECT_TRUE(str_in_list(bstr0("MKV"), exts));
    EXPECT_FALSE(str_in_list(bstr0("mkv"), nullptr));
}

TEST(Playlist, TransfersGetNewIdsAfterTheCurrentEntry)
{
    struct Case {
        bool replaced;
        const char *names;
    };
    for (Case c : {Case{false, "PQxyR"}, Case{true, "PQRxy"}}) {
        List dst("PQR"), src("xy");
        dst.pl->current = dst.at('Q');
        dst.pl->current_was_replaced = c.replaced;
        src.pl->playlist_started = true;
        playlist_entry *first = playlist_transfer_entries(dst.pl, src.pl);
        EXPECT_EQ(name_of(first), "x");
        EXPECT_EQ(dst.names(), c.names);
        EXPECT_EQ(dst.at('x')->id, 4u);
        EXPECT_EQ(dst.at('y')->id, 5u);
        EXPECT_EQ(src.pl->num_entries, 0);
        EXPECT_TRUE(dst.pl->playlist_started);
        EXPECT_EQ(playlist_append_entries(dst.pl, src.pl), nullptr);
    }
}

// Entries of nested playlist files: stepping skips the rest of the file the
// current entry came from.
TEST(Playlist, NextPlaylistSkipsTheNestedOne)
{
    List l("ABCDE");
    const char *paths[] = {"/l/one.m3u", "/l/two.m3u", "/l/two.m3u", nullptr, nullptr};
    for (int n = 0; n < 5; n++) {
        if (paths[n])
            l.pl->entries[n]->playlist_path = ta_xstrdup(l.pl->entries[n], paths[n]);
    }
    l.pl->current = l.at('B');
    EXPECT_EQ(name_of(playlist_get_first_in_next_playlist(l.pl, +1)), "D");
    EXPECT_EQ(name_of(playlist_get_first_in_next_playlist(l.pl, -1)), "A");
    l.pl->current = l.at('D');
    EXPECT_EQ(name_of(playlist_get_first_in_next_playlist(l.pl, +1)), "E");
    // Back from a plain file: the first entry of the previous playlist's run.
    EXPECT_EQ(name_of(playlist_get_first_in_next_playlist(l.pl, -1)), "B");
    EXPECT_EQ(name_of(playlist_get_first_in_same_playlist(l.at('C'), (char *)"/x/y")), "B");
    EXPECT_EQ(name_of(playlist_get_first_in_same_playlist(l.at('C'), (char *)"/l/two.m3u/inner.m3u")), "C");

    l.pl->playlist_dir = ta_xstrdup(l.pl, "/l");
    l.pl->entries[4]->playlist_path = ta_xstrdup(l.pl->entries[4], "/elsewhere/E");
    l.pl->entries[4]->filename = ta_xstrdup(l.pl->entries[4], "/l/E");
    l.pl->current = nullptr;
    playlist_set_current(l.pl);
    EXPECT_EQ(name_of(l.pl->current), "/l/E");
}

}  // namespace
