// User shaders of the gpu-next output: "glsl-shaders" files parsed by
// libplacebo once per path and handed to the renderer as hooks.
#include <libplacebo/shaders/custom.h>
#include <string.h>

#include "options/path.h"
#include "stream/stream.h"
#include "ta/ta.h"
#include "video/out/gpu_next/vo_gpu_next.h"

namespace {

constexpr int kMaxShaderSize = 1000000000;

// The parsed hook of `path` (null when it could not be read or parsed),
// remembered either way.
const struct pl_hook *load_hook(struct vo_gpu_next_state *p, const char *path)
{
    for (int i = 0; i < p->num_user_hooks; i++) {
        if (strcmp(p->user_hooks[i].path, path) == 0)
            return p->user_hooks[i].hook;
    }
    void *ta = ta_xnew_context(nullptr);
    char *file = qv_get_user_path(ta, p->global, path);
    struct bstr text = stream_read_file(file, ta, p->global, kMaxShaderSize);
    const struct pl_hook *hook = text.len ? pl_mpv_user_shader_parse(p->gpu, (const char *)text.start, text.len)
                                          : nullptr;
    ta_free(ta);
    struct user_hook entry = {ta_xstrdup(p, path), hook};
    QV_TARRAY_APPEND(p, p->user_hooks, p->num_user_hooks, entry);
    return hook;
}

} // namespace

void update_user_shaders(struct vo_gpu_next_state *p)
{
    p->num_hooks = 0;
    for (char **path = gpu_next_opts(p)->user_shaders; path && *path; path++) {
        if (!**path)
            continue;
        if (const struct pl_hook *hook = load_hook(p, *path))
            QV_TARRAY_APPEND(p, p->hooks, p->num_hooks, hook);
    }
    p->pars->params.hooks = p->hooks;
    p->pars->params.num_hooks = p->num_hooks;
}

void free_user_shaders(struct vo_gpu_next_state *p)
{
    for (int i = 0; i < p->num_user_hooks; i++)
        pl_mpv_user_shader_destroy(&p->user_hooks[i].hook);
    p->num_user_hooks = 0;
    p->num_hooks = 0;
}
