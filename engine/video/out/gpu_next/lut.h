// User LUTs of the gpu-next output ("lut", "image-lut", "target-lut"): a
// .cube file loaded when its option changes.
#pragma once
#include <libplacebo/renderer.h>
#include <libplacebo/shaders/lut.h>

#include "common/global.h"
#include "common/msg.h"

struct user_lut {
    char *opt = {};  // the option text
    char *path = {}; // the option text of the loaded file
    int type = {};   // PL_LUT_* from the slot's type option
    struct pl_custom_lut *lut = {};
};

// Files above this size are refused.
constexpr int kMaxLutSize = 1610612736;

// Loads or drops the slot's LUT when `opt` differs from the loaded one;
// strings live under `talloc`.
void update_lut(struct user_lut *slot, const char *opt, void *talloc, struct qv_log *log, pl_log pllog,
                struct qov_global *global);
void free_lut(struct user_lut *slot);
