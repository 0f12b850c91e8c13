// Channel-map selection: acceptance, fallback scoring with its tie-breaks,
// speaker replacements and the last-resort stereo and mono choices.
#include "audio/chmap_sel.h"

#include <string.h>

#include <initializer_list>

#include "common/common.h"
#include "common/msg.h"
#include "misc/qv_assert.h"
#include "ta/ta.h"

namespace {

// Each pair works in both directions.
const char *const speaker_replacements[][2] = {
    {"sl-sr", "bl-br"},
    {"sl-sr", "sdl-sdr"},
};

// Mono is played perfectly as stereo.
const char *const preferred_remix[][2] = {
    {"fc", "fl-fr"},
};

qv_chmap parse(const char *text)
{
    qv_chmap map;
    qv_assert(qv_chmap_from_str(&map, bstr0(text)));
    return map;
}

const qv_chmap *sel_maps(const qv_chmap_sel *s)
{
    return s->maps ? s->maps : s->maps_inline;
}

bool test_layout(const qv_chmap_sel *s, qv_chmap *map)
{
    if (!qv_chmap_is_valid(map))
        return false;
    if (s->accept_any)
        return true;
    if (s->accept_lavc_order) {
        qv_chmap t = *map;
        qv_chmap_reorder_to_lavc(&t);
        if (qv_chmap_is_lavc(&t)) {
            *map = t;
            return true;
        }
    }
    bool all = true;
    for (int n = 0; n < map->num; n++)
        all &= s->accepted_speakers[map->speaker[n]];
    if (all)
        return true;
    const qv_chmap *maps = sel_maps(s);
    for (int n = 0; n < s->num_maps; n++) {
        if (qv_chmap_equals_reordered(&maps[n], map)) {
            *map = maps[n];
            return true;
        }
    }
    return false;
}

// Replaces speakers of pair[1] by those of pair[0], or else the other way.
bool replace_speakers(qv_chmap *map, const char *const pair_text[2])
{
    qv_chmap pair[2] = {parse(pair_text[0]), parse(pair_text[1])};
    qv_assert(pair[0].num == pair[1].num);
    if (!qv_chmap_is_valid(map))
        return false;
    for (int dir = 0; dir < 2; dir++) {
        const qv_chmap &from = pair[dir ? 0 : 1], &to = pair[dir ? 1 : 0];
        qv_chmap t = *map;
        bool replaced = false;
        for (int n = 0; n < t.num; n++) {
            for (int i = 0; i < from.num; i++) {
                if (t.speaker[n] == from.speaker[i]) {
                    t.speaker[n] = to.speaker[i];
                    replaced = true;
                    break;
                }
            }
        }
        if (replaced && qv_chmap_is_valid(&t)) {
            *map = t;
            return true;
        }
    }
    return false;
}

bool matches_remix(const qv_chmap *wanted, const qv_chmap *got)
{
    qv_chmap a = *wanted, b = *got;
    qv_chmap_remove_na(&a);
    qv_chmap_remove_na(&b);
    for (const auto &pair : preferred_remix) {
        qv_chmap from = parse(pair[0]), to = parse(pair[1]);
        if (qv_chmap_equals_reordered(&a, &from) && qv_chmap_equals_reordered(&b, &to))
            return true;
    }
    return false;
}

// Whether e serves the wanted map better than the current best.
bool is_better(const qv_chmap *map, const qv_chmap *best, const qv_chmap *e)
{
    if (!best->num)
        return true;
    if (qv_chmap_equals(map, best))
        return false;
    if (qv_chmap_equals(map, e))
        return true;

    bool old_pref = matches_remix(map, best), new_pref = matches_remix(map, e);
    if (old_pref != new_pref)
        return new_pref;

    int old_lost_r = qv_chmap_diffn_r(map, best), new_lost_r = qv_chmap_diffn_r(map, e);
    if (old_lost_r != new_lost_r)
        return new_lost_r < old_lost_r;

    qv_chmap best_p = *best, e_p = *e;
    qv_chmap_remove_na(&best_p);
    qv_chmap_remove_na(&e_p);
    bool perfect_new = new_lost_r == 0 && e_p.num <= best_p.num;
    bool perfect_old = old_lost_r == 0 && best_p.num <= e_p.num;
    if (perfect_new != perfect_old)
        return perfect_new;

    int old_lost = qv_chmap_diffn(map, best), new_lost = qv_chmap_diffn(map, e);
    if (old_lost != new_lost)
        return new_lost < old_lost;
    if (e_p.num != best_p.num)
        return e_p.num < best_p.num;
    return e->num < best->num;
}

}  // namespace

void qv_chmap_sel_add_any(qv_chmap_sel *s)
{
    s->accept_any = true;
}

void qv_chmap_sel_add_waveext(qv_chmap_sel *s)
{
    s->accept_lavc_order = true;
}

void qv_chmap_sel_add_waveext_def(qv_chmap_sel *s)
{
    for (int n = 1; n <= QV_NUM_CHANNELS; n++) {
        qv_chmap map;
        qv_chmap_from_channels(&map, n);
        qv_chmap_sel_add_map(s, &map);
    }
}

void qv_chmap_sel_add_map(qv_chmap_sel *s, const qv_chmap *map)
{
    if (!qv_chmap_is_valid(map))
        return;
    if (!s->maps && s->num_maps < (int)QV_ARRAY_SIZE(s->maps_inline)) {
        s->maps_inline[s->num_maps++] = *map;
        return;
    }
    if (!s->alloc_parent)
        return;
    if (!s->maps)
        s->maps = (qv_chmap *)ta_xmemdup(s->alloc_parent, s->maps_inline, sizeof(s->maps_inline));
    QV_TARRAY_GROW(s->alloc_parent, s->maps, s->num_maps);
    s->maps[s->num_maps++] = *map;
}

void qv_chmap_sel_add_speaker(qv_chmap_sel *s, int id)
{
    qv_assert(id >= 0 && id < QV_SPEAKER_ID_COUNT);
    s->accepted_speakers[id] = true;
}

int qv_chmap_diffn_r(const qv_chmap *a, const qv_chmap *b)
{
    int mindiff = qv_chmap_diffn(a, b);
    for (const auto &pair : speaker_replacements) {
        qv_chmap ar = *a;
        if (replace_speakers(&ar, pair))
            mindiff = QV_MIN(mindiff, qv_chmap_diffn(&ar, b));
    }
    qv_chmap fc = parse("fc");
    if (qv_chmap_equals(b, &fc) && qv_chmap_is_stereo(a))
        mindiff = 0;
    return mindiff;
}

bool qv_chmap_sel_fallback(const qv_chmap_sel *s, qv_chmap *map)
{
    qv_chmap best = {};
    const qv_chmap *maps = sel_maps(s);
    for (int n = 0; n < s->num_maps; n++) {
        if (qv_chmap_is_unknown(&maps[n]))
            continue;
        if (is_better(map, &best, &maps[n]))
            best = maps[n];
    }
    if (best.num) {
        *map = best;
        return true;
    }
    return false;
}

bool qv_chmap_sel_get_def(const qv_chmap_sel *s, qv_chmap *map, int num)
{
    if (map->num != num) {
        *map = qv_chmap{};
        qv_chmap t;
        qv_chmap_from_channels(&t, num);
        qv_chmap_reorder_to_lavc(&t);
        if (test_layout(s, &t)) {
            *map = t;
        } else {
            const qv_chmap *maps = sel_maps(s);
            for (int n = 0; n < s->num_maps; n++) {
                if (maps[n].num == num) {
                    *map = maps[n];
                    break;
                }
            }
        }
    }
    return map->num > 0;
}

bool qv_chmap_sel_adjust(const qv_chmap_sel *s, qv_chmap *map)
{
    if (test_layout(s, map))
        return true;
    if (qv_chmap_is_unknown(map)) {
        qv_chmap t = {};
        if (qv_chmap_sel_get_def(s, &t, map->num) && test_layout(s, &t)) {
            *map = t;
            return true;
        }
    }
    if (qv_chmap_sel_fallback(s, map))
        return true;
    for (const auto &pair : speaker_replacements) {
        qv_chmap t = *map;
        if (replace_speakers(&t, pair) && test_layout(s, &t)) {
            *map = t;
            return true;
        }
    }
    for (const char *last_resort : {"fl-fr", "fc"}) {
        *map = parse(last_resort);
        if (test_layout(s, map))
            return true;
    }
    *map = qv_chmap{};
    return false;
}

bool qv_chmap_sel_list(qv_chmap *c, qv_chmap *maps, int num_maps)
{
    qv_chmap_sel s = {};
    s.maps = maps;
    s.num_maps = num_maps;
    return qv_chmap_sel_fallback(&s, c);
}

void qv_chmal_sel_log(const qv_chmap_sel *s, qv_log *log, int lev)
{
    if (!qv_msg_test(log, lev))
        return;
    const qv_chmap *maps = sel_maps(s);
    char buf[QV_CHMAP_STR_SIZE];
    for (int n = 0; n < s->num_maps; n++)
        qv_msg(log, lev, " - %s\n", qv_chmap_to_str_buf(buf, sizeof(buf), &maps[n]));
    for (int n = 0; n < QV_SPEAKER_ID_COUNT; n++) {
        if (!s->accepted_speakers[n])
            continue;
        qv_chmap t = {.num = 1, .speaker = {(uint8_t)n}};
        const char *name = qv_chmap_to_str_hr_buf(buf, sizeof(buf), &t);
        if (n == 2)
            name = "fc";
        qv_msg(log, lev, " - #%s\n", name);
    }
    if (s->accept_lavc_order)
        qv_msg(log, lev, " - waveext\n");
    if (s->accept_any)
        qv_msg(log, lev, " - anything\n");
}
