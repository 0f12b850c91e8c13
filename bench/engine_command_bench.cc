// Commands from a client thread on a playing file with an audio output:
//  1. "add volume 1" and "add volume -1" alternating against "set" of the
//     same property to the same two values (goal: at most 1.5x). Every
//     property command runs the property's change notification and its OSD
//     feedback (the expanded "Volume: ..." message and the bar), which
//     "ignore" does not; "set" does all of it, so it is the floor of "add",
//     and what remains is the work "add" does beyond it. The ratio against
//     "ignore" is shown beside it.
//  2. "show-text" through to the OSD message state against "ignore", the
//     command machinery's floor (goal: at most 2x), both sent to the core
//     thread and awaited by their reply. A message reaches the OSD only in
//     the core iteration that "show-text" wakes up, and a synchronous
//     command cannot start before that iteration has ended; "ignore" run
//     synchronously wakes nothing, so that pair mostly weighs the hand-off
//     to the core, and by how the threads happen to be scheduled either the
//     whole iteration or none of it. Sent to the core, every command hands
//     off alike, and the ratio weighs the message's own work. The
//     synchronous pair is shown beside it.
// Also shown: the property command without its OSD feedback ("no-osd").
// Without a volume property the speed option stands in for it (reported).
#include <stdio.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "qrb_test/ffmpeg.h"
#include "qov/client.h"

static double seconds_per_command(qov_handle *h, const char *a, const char *b, int n)
{
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; i++)
        qov_command_string(h, i % 2 ? b : a);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / n;
}

// A command sent to the core thread, n times, each awaited by its reply.
static double seconds_per_async_command(qov_handle *h, const char **args, int n)
{
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; i++) {
        uint64_t id = (uint64_t)i + 1;
        if (qov_command_async(h, id, args) < 0)
            return 1e9;
        for (;;) {
            qov_event *ev = qov_wait_event(h, -1);
            if (ev->event_id == QOV_EVENT_COMMAND_REPLY && ev->reply_userdata == id)
                break;
        }
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / n;
}

// "set" commands of the property to the two values "add" alternates between.
static std::pair<std::string, std::string> set_commands(qov_handle *h, const char *property, double step)
{
    char *text = qov_get_property_string(h, property);
    double now = text ? strtod(text, nullptr) : 0;
    qov_free(text);
    char up[64], back[64];
    snprintf(up, sizeof(up), "set %s %.6f", property, now + step);
    snprintf(back, sizeof(back), "set %s %.6f", property, now);
    return {up, back};
}

static double best_of(qov_handle *h, const char *a, const char *b, int n, int rounds)
{
    double best = 1e9;
    for (int r = 0; r < rounds; r++)
        best = std::min(best, seconds_per_command(h, a, b, n));
    return best;
}

int main()
{
    std::string clip = qrb_test::ffmpeg_clip_line("-f lavfi -i sine=frequency=440:sample_rate=8000:duration=600", ".wav");
    if (clip.empty()) {
        fprintf(stderr, "could not make the clip\n");
        return 1;
    }
    qov_handle *h = qov_create();
    qov_set_option_string(h, "vo", "null");
    qov_set_option_string(h, "ao", "null");
    qov_initialize(h);
    const char *load[] = {"loadfile", clip.c_str(), nullptr};
    qov_command(h, load);
    for (;;) {
        qov_event *ev = qov_wait_event(h, 10);
        if (ev->event_id == QOV_EVENT_PLAYBACK_RESTART)
            break;
        if (ev->event_id == QOV_EVENT_NONE) {
            fprintf(stderr, "playback did not start\n");
            return 1;
        }
    }
    const char *up = "add volume 1", *down = "add volume -1", *property = "volume";
    double step = 1;
    if (qov_command_string(h, up) < 0) {
        up = "add speed 0.01";
        down = "add speed -0.01";
        property = "speed";
        step = 0.01;
        printf("no volume property: \"%s\" stands in\n", up);
    } else {
        qov_command_string(h, down);
    }
    auto [set_up, set_back] = set_commands(h, property, step);
    const int n = 2000, rounds = 5;
    double floor_s = best_of(h, "ignore", "ignore", n, rounds);
    double set_s = best_of(h, set_up.c_str(), set_back.c_str(), n, rounds);
    double add_s = best_of(h, up, down, n, rounds);
    double text_s = best_of(h, "show-text benchmark", "show-text benchmark", n, rounds);
    std::string quiet_up = std::string("no-osd ") + up, quiet_down = std::string("no-osd ") + down;
    double quiet_s = best_of(h, quiet_up.c_str(), quiet_down.c_str(), n, rounds);
    // Rounds of the two alternate, so that both meet the same load.
    const char *ignore_args[] = {"ignore", nullptr}, *text_args[] = {"show-text", "benchmark", nullptr};
    double core_floor_s = 1e9, core_text_s = 1e9;
    for (int r = 0; r < rounds; r++) {
        core_floor_s = std::min(core_floor_s, seconds_per_async_command(h, ignore_args, n));
        core_text_s = std::min(core_text_s, seconds_per_async_command(h, text_args, n));
    }
    qov_terminate_destroy(h);
    printf("ignore per command:              %10.2f us\n", floor_s * 1e6);
    printf("set of the same values:          %10.2f us\n", set_s * 1e6);
    printf("add +1/-1 per command:           %10.2f us\n", add_s * 1e6);
    printf("the same without OSD feedback:   %10.2f us\n", quiet_s * 1e6);
    printf("show-text per command:           %10.2f us\n", text_s * 1e6);
    printf("ratio add / set:                 %10.2f   (goal <= 1.5)\n", add_s / set_s);
    printf("ratio add / ignore:              %10.2f   (set / ignore: %.2f)\n", add_s / floor_s, set_s / floor_s);
    printf("ignore sent to the core:         %10.2f us\n", core_floor_s * 1e6);
    printf("show-text sent to the core:      %10.2f us\n", core_text_s * 1e6);
    printf("ratio show-text / ignore:        %10.2f   (goal <= 2; synchronous: %.2f)\n", core_text_s / core_floor_s,
           text_s / floor_s);
    return 0;
}
