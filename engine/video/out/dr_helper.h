// Direct-rendering buffers allocated and freed on their owner's thread: an
// allocation runs on the owner thread through its dispatch queue, and every
// buffer handed out is released there too, whichever thread drops it.
#pragma once

#include <stdint.h>

struct qv_dispatch_queue;
struct qv_image;
struct dr_helper;

typedef struct qv_image *(*dr_get_image_fn)(void *ctx, int imgfmt, int w, int h, int stride_align, int flags);

// An allocator node (freeing it destroys the helper); no owner yet.
struct dr_helper *dr_helper_create(struct qv_dispatch_queue *dispatch, dr_get_image_fn get_image, void *ctx);
// Runs releases still waiting; then no buffer may be out.
void dr_helper_destroy(struct dr_helper *dr);
// The calling thread becomes the owner (there must be none) and runs the
// releases that came while there was none.
void dr_helper_acquire_thread(struct dr_helper *dr);
void dr_helper_release_thread(struct dr_helper *dr);
struct qv_image *dr_helper_get_image(struct dr_helper *dr, int imgfmt, int w, int h, int stride_align, int flags);
// Buffers handed out and not yet released.
int64_t dr_helper_in_flight(struct dr_helper *dr);
