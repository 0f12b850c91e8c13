#include "common/tags.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/dict.h>
}

namespace {

struct Tags {
    qv_tags *t = ta_xnew(nullptr, qv_tags);
    ~Tags() { ta_free(t); }
};

TEST(Tags, KeysIgnoreCaseAndKeepTheirFirstSpelling)
{
    Tags tags;
    qv_tags_set_str(tags.t, "Title", "one");
    qv_tags_set_str(tags.t, "TITLE", "two");
    ASSERT_EQ(tags.t->num_keys, 1);
    EXPECT_STREQ(tags.t->keys[0], "Title");
    EXPECT_STREQ(qv_tags_get_str(tags.t, "title"), "two");
    EXPECT_EQ(qv_tags_get_str(tags.t, "titl"), nullptr);
    qv_tags_set_str(tags.t, "artist", nullptr);
    EXPECT_STREQ(qv_tags_get_str(tags.t, "ARTIST"), "");  // null is stored as ""
    qv_tags_set_str(tags.t, nullptr, "v");
    EXPECT_STREQ(qv_tags_get_str(tags.t, ""), "v");
    EXPECT_EQ(ta_get_size(tags.t->keys) / sizeof(char *), 3u);  // exactly num_keys entries
    qv_tags_remove_str(tags.t, "TITLE");
    qv_tags_remove_str(tags.t, "absent");
    ASSERT_EQ(tags.t->num_keys, 2);
    EXPECT_STREQ(tags.t->keys[0], "artist");
    EXPECT_STREQ(tags.t->keys[1], "");
    qv_tags_remove_bstr(tags.t, bstr0("artist"));
    qv_tags_remove_str(tags.t, "");
    EXPECT_EQ(tags.t->num_keys, 0);
}

TEST(Tags, FilterByPatterns)
{
    Tags tags;
    qv_tags_set_str(tags.t, "TITLE", "t");
    qv_tags_set_str(tags.t, "Comment_Eng", "c");
    qv_tags_set_str(tags.t, "artist", "a");
    char title[] = "title", comment[] = "comment*", all[] = "*", art[] = "ARTIST";
    char *patterns[] = {title, comment, nullptr};
    qv_tags *f = qv_tags_filtered(nullptr, tags.t, patterns);
    ASSERT_EQ(f->num_keys, 2);
    EXPECT_STREQ(f->keys[0], "title");
    EXPECT_STREQ(f->values[0], "t");
    EXPECT_STREQ(f->keys[1], "comment_Eng");
    EXPECT_STREQ(f->values[1], "c");
    ta_free(f);

    char *every[] = {all, nullptr};
    f = qv_tags_filtered(nullptr, tags.t, every);
    ASSERT_EQ(f->num_keys, 3);
    EXPECT_STREQ(f->keys[0], "TITLE");
    EXPECT_STREQ(f->keys[2], "artist");
    ta_free(f);

    // A key produced twice keeps its first place with the later value.
    char *twice[] = {art, all, nullptr};
    f = qv_tags_filtered(nullptr, tags.t, twice);
    ASSERT_EQ(f->num_keys, 3);
    EXPECT_STREQ(f->keys[0], "ARTIST");
    EXPECT_STREQ(f->keys[1], "TITLE");
    ta_free(f);

    f = qv_tags_filtered(nullptr, tags.t, nullptr);
    EXPECT_EQ(f->num_keys, 0);
    ta_free(f);
}

TEST(Tags, CopiesAndMerges)
{
    Tags empty;
    qv_tags *d = qv_tags_dup(nullptr, empty.t);
    EXPECT_EQ(d->num_keys, 0);
    EXPECT_EQ(d->keys, nullptr);
    EXPECT_EQ(d->values, nullptr);
    ta_free(d);

    Tags a, b;
    qv_tags_set_str(a.t, "k1", "a1");
    qv_tags_set_str(a.t, "k2", "a2");
    qv_tags_set_str(b.t, "K2", "b2");
    qv_tags_set_str(b.t, "k3", "b3");
    qv_tags_merge(a.t, b.t);
    ASSERT_EQ(a.t->num_keys, 3);
    EXPECT_STREQ(qv_tags_get_str(a.t, "k2"), "b2");
    EXPECT_STREQ(a.t->keys[1], "k2");

    qv_tags *copy = qv_tags_dup(nullptr, a.t);
    qv_tags_clear(a.t);
    EXPECT_EQ(a.t->num_keys, 0);
    ASSERT_EQ(copy->num_keys, 3);
    EXPECT_STREQ(copy->values[2], "b3");
    qv_tags_replace(b.t, copy);
    ta_free(copy);
    EXPECT_STREQ(qv_tags_get_str(b.t, "k1"), "a1");
}

TEST(Tags, FromFfmpegDictionary)
{
    AVDictionary *dict = nullptr;
    av_dict_set(&dict, "title", "T", 0);
    av_dict_set(&dict, "encoder", "E", 0);
    av_dict_set(&dict, "TITLE", "T2", AV_DICT_MULTIKEY);
    Tags tags;
    qv_tags_move_from_av_dictionary(tags.t, &dict);
    EXPECT_EQ(dict, nullptr);
    ASSERT_EQ(tags.t->num_keys, 2);
    EXPECT_STREQ(tags.t->keys[0], "title");
    EXPECT_STREQ(tags.t->values[0], "T2");
    EXPECT_STREQ(tags.t->keys[1], "encoder");
}

}  // namespace
