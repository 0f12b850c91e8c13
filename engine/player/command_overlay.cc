// Pictures laid over the video by commands: "overlay-add" and
// "overlay-remove" keep BGRA slots packed into one atlas that the OSD shows
// as its bitmap part; "osd-overlay" hands a client's ASS text to the OSD.
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <vector>

#include "common/msg.h"
#include "input/cmd.h"
#include "misc/node.h"
#include "player/client.h"
#include "player/command.h"
#include "player/command_outputs.h"
#include "player/core.h"
#include "sub/osd.h"
#include "ta/ta.h"
#include "video/image.h"
#include "video/img_format.h"
#include "video/out/bitmap_packer.h"

// One slot: its own copy of the pixels, shown at x, y with size dw x dh.
struct overlay_slot {
    qv_image *image;
    int x, y, dw, dh;
};

// One bitmap list handed to the OSD, with the atlas its parts point into.
struct overlay_osd {
    sub_bitmaps list;
    std::vector<sub_bitmap> parts;
    qv_image *atlas;
};

struct qv_overlays {
    std::vector<overlay_slot> slots;
    // The OSD may still read the list it was given last; the other is rebuilt.
    overlay_osd osd[2];
    int current;
    bitmap_packer *packer;
};

namespace {

constexpr int MAX_OVERLAYS = 64;

qv_overlays *get_overlays(QVContext *qvctx)
{
    command_ctx *ctx = qvctx->command_ctx;
    if (!ctx->overlays) {
        ctx->overlays = new qv_overlays{};
        ctx->overlays->packer = ta_xnew(nullptr, bitmap_packer);
        ctx->overlays->packer->padding = 1;
    }
    return ctx->overlays;
}

// Packs every filled slot into the list's atlas; false leaves the list empty.
bool pack_atlas(qv_overlays *ov, overlay_osd *out)
{
    bitmap_packer *packer = ov->packer;
    packer_set_size(packer, (int)out->parts.size());
    for (size_t n = 0; n < out->parts.size(); n++)
        packer->in[n] = {out->parts[n].w, out->parts[n].h};
    if (out->parts.empty() || packer_pack(packer) < 0)
        return false;
    // A render still reading the old atlas keeps it; this list takes a new one.
    if (!out->atlas || out->atlas->w < packer->w || out->atlas->h < packer->h ||
        !qv_image_is_writeable(out->atlas)) {
        ta_free(out->atlas);
        out->atlas = qv_image_alloc(IMGFMT_BGRA, packer->w, packer->h);
        if (!out->atlas)
            return false;
    }
    for (int y = 0; y < out->atlas->h; y++)
        memset(out->atlas->planes[0] + (ptrdiff_t)y * out->atlas->stride[0], 0, (size_t)out->atlas->w * 4);
    for (size_t n = 0; n < out->parts.size(); n++) {
        sub_bitmap *b = &out->parts[n];
        pos p = packer->result[n];
        uint8_t *dst = out->atlas->planes[0] + (ptrdiff_t)p.y * out->atlas->stride[0] + (ptrdiff_t)p.x * 4;
        for (int y = 0; y < b->h; y++)
            memcpy(dst + (ptrdiff_t)y * out->atlas->stride[0], (uint8_t *)b->bitmap + (ptrdiff_t)y * b->stride,
                   (size_t)b->w * 4);
        b->bitmap = dst;
        b->stride = out->atlas->stride[0];
        b->src_x = p.x;
        b->src_y = p.y;
    }
    return true;
}

// Rebuilds the list the OSD does not hold and gives it to the OSD.
void update_osd(QVContext *qvctx, qv_overlays *ov)
{
    overlay_osd *out = &ov->osd[ov->current];
    out->parts.clear();
    for (const overlay_slot &s : ov->slots) {
        if (!s.image)
            continue;
        out->parts.push_back({.bitmap = s.image->planes[0], .stride = s.image->stride[0], .w = s.image->w,
                              .h = s.image->h, .x = s.x, .y = s.y, .dw = s.dw, .dh = s.dh});
    }
    bool packed = pack_atlas(ov, out);
    out->list = {
        .format = packed ? SUBBITMAP_BGRA : SUBBITMAP_EMPTY,
        .parts = packed ? out->parts.data() : nullptr,
        .num_parts = packed ? (int)out->parts.size() : 0,
        .packed = packed ? out->atlas : nullptr,
        .packed_w = packed ? ov->packer->used_width : 0,
        .packed_h = packed ? ov->packer->used_height : 0,
        .change_id = 1,
    };
    osd_set_external2(qvctx->osd, &out->list);
    qv_wakeup_core(qvctx);
    ov->current = !ov->current;
}

// A number with the prefixes of C literals (0x hexadecimal, 0 octal); the
// whole text must be the number.
bool parse_address(const char *s, uintptr_t *out)
{
    if (!s[0] || s[0] == '-' || s[0] == '+')
        return false;
    char *end = nullptr;
    errno = 0;
    unsigned long long v = strtoull(s, &end, 0);
    if (errno || end == s || *end)
        return false;
    *out = (uintptr_t)v;
    return true;
}

bool parse_fd(const char *s, int *out)
{
    if (s[0] < '0' || s[0] > '9')
        return false;
    char *end = nullptr;
    errno = 0;
    long v = strtol(s, &end, 10);
    if (errno || *end || v > INT32_MAX)
        return false;
    *out = (int)v;
    return true;
}

// A read-only shared mapping of `len` bytes of fd from `offset`.
struct mapping {
    void *base = MAP_FAILED;
    size_t size = 0;
    const uint8_t *data = nullptr;
};

bool map_fd(int fd, int64_t offset, size_t len, mapping *m)
{
    struct stat st;
    if (fstat(fd, &st) || st.st_size < offset || (uint64_t)(st.st_size - offset) < len)
        return false;
    int64_t page = sysconf(_SC_PAGESIZE);
    int64_t start = offset / page * page;
    m->size = (size_t)(offset - start) + len;
    m->base = mmap(nullptr, m->size, PROT_READ, MAP_SHARED, fd, (off_t)start);
    if (m->base == MAP_FAILED)
        return false;
    m->data = (const uint8_t *)m->base + (offset - start);
    return true;
}

// Copies the image's rows from src; reads through the kernel so that an
// address nothing is mapped at fails instead of faulting.
bool copy_rows(const uint8_t *src, int stride, qv_image *img)
{
    size_t row = (size_t)img->w * 4;
    for (int y = 0; y < img->h; y++) {
        iovec local = {.iov_base = img->planes[0] + (ptrdiff_t)y * img->stride[0], .iov_len = row};
        iovec remote = {.iov_base = (void *)(src + (size_t)y * stride), .iov_len = row};
        if (process_vm_readv(getpid(), &local, 1, &remote, 1, 0) != (ssize_t)row)
            return false;
    }
    return true;
}

// Opens the source the file argument names (see the command's help) and
// copies h rows into img; false when it cannot be read in full.
bool read_source(qv_cmd_ctx *cmd, const char *file, int64_t offset, int stride, qv_image *img)
{
    if (offset < 0)
        return false;
    size_t len = (size_t)img->h * (size_t)stride;
    bool in_process = false;
    qv_client_identity(cmd->qvctx, cmd->cmd->sender, &in_process);
    mapping m;
    const uint8_t *src = nullptr;
    if (file[0] == '&' || file[0] == '@') {
        // Memory and descriptors of this process only for in-process callers.
        if (!in_process)
            return false;
        uintptr_t addr = 0;
        int fd = -1;
        if (file[0] == '&' && parse_address(file + 1, &addr) && addr)
            src = (const uint8_t *)addr + offset;
        else if (file[0] == '@' && parse_fd(file + 1, &fd) && map_fd(fd, offset, len, &m))
            src = m.data;
    } else {
        int fd = open(file, O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            if (map_fd(fd, offset, len, &m))
                src = m.data;
            close(fd);
        }
    }
    bool ok = src && copy_rows(src, stride, img);
    if (m.base != MAP_FAILED)
        munmap(m.base, m.size);
    return ok;
}

void replace_overlay(QVContext *qvctx, int index, overlay_slot value)
{
    qv_overlays *ov = get_overlays(qvctx);
    if ((int)ov->slots.size() <= index)
        ov->slots.resize(index + 1, overlay_slot{});
    ta_free(ov->slots[index].image);
    ov->slots[index] = value;
    update_osd(qvctx, ov);
}

} // namespace

void qv_overlays_free(qv_overlays *ov)
{
    if (!ov)
        return;
    for (overlay_slot &s : ov->slots)
        ta_free(s.image);
    for (overlay_osd &o : ov->osd)
        ta_free(o.atlas);
    packer_reset(ov->packer);
    ta_free(ov->packer);
    delete ov;
}

void cmd_overlay_add(qv_cmd_ctx *cmd)
{
    qv_cmd_arg *a = cmd->args;
    int id = a[0].v.o.int_, x = a[1].v.o.int_, y = a[2].v.o.int_;
    const char *file = a[3].v.o.str, *fmt = a[5].v.o.str;
    int64_t offset = a[4].v.o.int_;
    int w = a[6].v.o.int_, h = a[7].v.o.int_, stride = a[8].v.o.int_;
    int dw = a[9].v.o.int_ > 0 ? a[9].v.o.int_ : w, dh = a[10].v.o.int_ > 0 ? a[10].v.o.int_ : h;
    cmd->success = false;
    if (strcmp(fmt, "bgra") != 0) {
        QV_ERR(cmd->qvctx->log, "overlay-add: unsupported OSD format '%s'\n", fmt);
        return;
    }
    if (id < 0 || id >= MAX_OVERLAYS) {
        QV_ERR(cmd->qvctx->log, "overlay-add: invalid id %d\n", id);
        return;
    }
    if (w <= 0 || h <= 0 || stride < 4 || stride % 4 || stride / 4 < w) {
        QV_ERR(cmd->qvctx->log, "overlay-add: inconsistent parameters\n");
        return;
    }
    qv_image *img = qv_image_alloc(IMGFMT_BGRA, w, h);
    if (!img || !read_source(cmd, file, offset, stride, img)) {
        ta_free(img);
        QV_ERR(cmd->qvctx->log, "overlay-add: could not open or map '%s'\n", file);
        return;
    }
    replace_overlay(cmd->qvctx, id, {.image = img, .x = x, .y = y, .dw = dw, .dh = dh});
    cmd->success = true;
}

void cmd_overlay_remove(qv_cmd_ctx *cmd)
{
    int id = cmd->args[0].v.o.int_;
    qv_overlays *ov = cmd->qvctx->command_ctx->overlays;
    if (id >= 0 && ov && id < (int)ov->slots.size())
        replace_overlay(cmd->qvctx, id, {});
}

void cmd_osd_overlay(qv_cmd_ctx *cmd)
{
    qv_cmd_arg *a = cmd->args;
    bool unused;
    double rc[4] = {0, 0, 0, 0};
    bool bounds = a[7].v.o.bool_;
    const void *owner = qv_client_identity(cmd->qvctx, cmd->cmd->sender, &unused);
    osd_external_overlay ov = {
        // Commands without a client handle (key bindings) share one owner.
        .owner = (void *)(owner ? owner : cmd->qvctx),
        .id = a[0].v.o.int64,
        .format = a[1].v.o.int_,
        .data = a[2].v.o.str,
        .res_x = a[3].v.o.int_,
        .res_y = a[4].v.o.int_,
        .z = a[5].v.o.int_,
        .hidden = a[6].v.o.bool_,
        .out_rc = bounds ? rc : nullptr,
    };
    osd_set_external(cmd->qvctx->osd, &ov);
    node_init(&cmd->result, QOV_FORMAT_NODE_MAP, nullptr);
    if (bounds && rc[0] < rc[2] && rc[1] < rc[3]) {
        const char *keys[] = {"x0", "y0", "x1", "y1"};
        for (int n = 0; n < 4; n++)
            node_map_add_double(&cmd->result, keys[n], rc[n]);
    }
    qv_wakeup_core(cmd->qvctx);
}
