// Shared-memory frames of the "kitty" output: every frame goes into a new
// object of an unpredictable name, created exclusively and readable only by
// the user. The terminal unlinks an object after reading it; one that does
// not read them (not kitty, or a multiplexer without pass-through) would
// keep one per frame, so a frame's object is unlinked here once the next
// frame has been sent, and the last one at the end.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct qv_log;

struct kitty_shm {
    int fd = -1;           // descriptor of the object being filled, -1 when closed
    bool mine = false;     // `name` exists and was not handed to the terminal yet
    char name[48] = {};    // "/qov-kitty-" and 32 random hexadecimal digits
    char name_b64[64] = {}; // base64 of the name without its leading "/"
    char sent[48] = {};    // the object last handed to the terminal, "" when none
};

void kitty_shm_init(kitty_shm *s);
// A mapping of a new object of `size` bytes; null after logging the failure.
uint8_t *kitty_shm_create(kitty_shm *s, struct qv_log *log, size_t size);
// After the frame was sent: unmaps and closes; the object is the terminal's
// until the next frame is sent, and the previous frame's object is unlinked.
void kitty_shm_hand_over(kitty_shm *s, uint8_t *map, size_t size);
// Drops a mapping (may be null) that was not sent, with its object.
void kitty_shm_discard(kitty_shm *s, uint8_t *map, size_t size);
// Unlinks the last object handed over, when the terminal has not yet.
void kitty_shm_forget_last(kitty_shm *s);
