// The player's property table read through the client interface.
//  1. GET as node of every fixed row, 10^4 times each, on a playing file,
//     against GET of an option-backed flag ("pause") in the same run; goal:
//     no row above 10x.
//  2. List rows, timed per element (1000 reads each) against the flag; the
//     other string-list rows (protocols, keys, option names) are timed the
//     same way.
//  3. Rows that ask the output threads, against a bare vo_control round trip
//     (VO_CTRL_GET_FOCUSED) made under the same lock; goal: at most 3x. The
//     other rows answered by a video output request (display size, window
//     id, focus, display names, ambient light) are timed the same way.
#include <stdio.h>
#include <string.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "misc/dispatch.h"
#include "player/client_internal.h"
#include "player/core.h"
#include "qov/client.h"
#include "qrb_test/ffmpeg.h"
#include "video/out/vo.h"

static double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seconds per GET of the property as a node; the item count in *items.
static double time_get(qov_handle *h, const char *name, int reps, int *items)
{
    *items = 1;
    auto start = std::chrono::steady_clock::now();
    for (int n = 0; n < reps; n++) {
        qov_node node = {};
        if (qov_get_property(h, name, QOV_FORMAT_NODE, &node) == 0 &&
            (node.format == QOV_FORMAT_NODE_ARRAY || node.format == QOV_FORMAT_NODE_MAP) && node.u.list->num > 0)
            *items = node.u.list->num;
        qov_free_node_contents(&node);
    }
    return seconds_since(start) / reps;
}

static double time_vo_control(qov_handle *h, int reps)
{
    QVContext *q = h->qvctx;
    auto start = std::chrono::steady_clock::now();
    for (int n = 0; n < reps; n++) {
        qv_dispatch_lock(q->dispatch);
        bool focused = false;
        if (q->video_out)
            vo_control(q->video_out, VO_CTRL_GET_FOCUSED, &focused);
        qv_dispatch_unlock(q->dispatch);
    }
    return seconds_since(start) / reps;
}

static std::vector<std::string> table_rows(qov_handle *h)
{
    std::vector<std::string> rows;
    qov_node list = {};
    if (qov_get_property(h, "property-list", QOV_FORMAT_NODE, &list) == 0) {
        for (int n = 0; n < list.u.list->num && n < 186; n++)
            rows.push_back(list.u.list->values[n].u.string);
    }
    qov_free_node_contents(&list);
    return rows;
}

int main()
{
    std::string clip = qrb_test::ffmpeg_clip_line(
        "-f lavfi -i testsrc2=size=160x96:rate=25:duration=10 -f lavfi -i sine=duration=10 -c:v libx264 -c:a aac",
        ".mkv");
    if (clip.empty()) {
        fprintf(stderr, "engine_properties_bench: ffmpeg failed\n");
        return 1;
    }
    qov_handle *h = qov_create();
    qov_set_option_string(h, "vo", "null");
    qov_set_option_string(h, "ao", "null");
    qov_set_option_string(h, "loop-file", "inf");
    qov_initialize(h);
    const char *load[] = {"loadfile", clip.c_str(), nullptr};
    qov_command(h, load);
    for (qov_event *ev = qov_wait_event(h, 10); ev->event_id != QOV_EVENT_PLAYBACK_RESTART;
         ev = qov_wait_event(h, 10)) {
        if (ev->event_id == QOV_EVENT_NONE)
            break;
    }

    // Rows whose value is an array as long as the configuration or session
    // makes it (the profiles, the statistics entries) are judged per item too.
    const std::set<std::string> lists = {"decoder-list", "encoder-list", "demuxer-lavf-list", "property-list",
                                         "option-info", "command-list", "track-list", "playlist",
                                         "input-bindings", "protocol-list", "input-key-list", "options",
                                         "file-local-options", "profile-list", "perf-info"};
    const std::set<std::string> output_rows = {"display-hidpi-scale", "current-window-scale", "vo-passes",
                                               "ao-volume", "clipboard", "display-width", "display-height",
                                               "window-id", "focused", "display-names", "ambient-light"};
    const int reps = 10000;
    int items = 0;
    double flag = time_get(h, "pause", reps, &items);
    double vo_round_trip = time_vo_control(h, reps);
    printf("reference: GET pause %.3f us, vo_control round trip %.3f us\n", flag * 1e6, vo_round_trip * 1e6);
    double worst_plain = 0, worst_list = 0, worst_output = 0;
    for (const std::string &row : table_rows(h)) {
        bool is_list = lists.count(row) > 0, is_output = output_rows.count(row) > 0;
        double t = time_get(h, row.c_str(), is_list ? 1000 : reps, &items);
        double ratio = is_output ? t / vo_round_trip : is_list ? t / items / flag : t / flag;
        double goal = is_output ? 3 : 10;
        double &worst = is_output ? worst_output : is_list ? worst_list : worst_plain;
        worst = ratio > worst ? ratio : worst;
        printf("%-28s %9.3f us %s %6.2fx%s\n", row.c_str(), t * 1e6, is_list ? "per item" : "        ", ratio,
               ratio > goal ? "  (above goal)" : "");
    }
    printf("worst ratio: plain rows %.2fx (goal 10x), lists per item %.2fx (goal 10x), output rows %.2fx (goal 3x)\n",
           worst_plain, worst_list, worst_output);
    qov_terminate_destroy(h);
    return 0;
}
