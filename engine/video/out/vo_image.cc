// "image": writes each presented frame to a numbered image file
// (00000001.jpg, ...), with the subtitles drawn onto it.
#include <errno.h>
#include <stddef.h>
#include <string.h>
#include <sys/stat.h>

#include "common/msg.h"
#include "misc/path_utils.h"
#include "options/m_config_core.h"
#include "options/m_option.h"
#include "options/path.h"
#include "options/tables/rows.h"
#include "sub/osd.h"
#include "ta/ta.h"
#include "video/image.h"
#include "video/image_writer.h"
#include "video/out/vo_drivers.h"
#include "video/sws_utils.h"

namespace {

struct vo_image_opts {
    image_writer_opts *opts;
    char *outdir;
};

struct priv {
    vo_image_opts *opts;
    qv_image *current;
    char *outdir;
    int frame;
};

bool is_directory(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

int preinit(vo *v)
{
    priv *p = (priv *)v->priv;
    p->opts = (vo_image_opts *)qv_get_config_group(v, v->global, &vo_image_conf);
    if (!p->opts->outdir || !p->opts->outdir[0])
        return 0;
    p->outdir = qv_get_user_path(v, v->global, p->opts->outdir);
    QV_INFO(v->log, "Creating output directory '%s'...\n", p->outdir);
    if (mkdir(p->outdir, 0755) < 0 && !(errno == EEXIST && is_directory(p->outdir))) {
        QV_ERR(v->log, "Error creating output directory: %s\n", strerror(errno));
        return -1;
    }
    return 0;
}

bool query_format(vo *, int imgfmt)
{
    return qv_sws_supported_format(imgfmt);
}

int reconfig(vo *, const qv_image_params *)
{
    return 0;
}

bool draw_frame(vo *v, vo_frame *frame)
{
    priv *p = (priv *)v->priv;
    if (!frame->current)
        return false;
    p->current = frame->current;
    osd_res dim = osd_res_from_image_params(v->params);
    if (v->osd)
        osd_draw_on_image(v->osd, dim, p->current->pts, OSD_DRAW_SUB_ONLY, p->current);
    return true;
}

void flip_page(vo *v)
{
    priv *p = (priv *)v->priv;
    if (!p->current)
        return;
    p->frame++;
    void *t = ta_xnew(nullptr, char);
    char *name = ta_xasprintf(t, "%08d.%s", p->frame, image_writer_file_ext(p->opts->opts));
    if (p->outdir)
        name = qv_path_join(t, p->outdir, name);
    QV_INFO(v->log, "Saving %s\n", name);
    write_image(p->current, p->opts->opts, name, v->global, v->log, true);
    p->current = nullptr;
    ta_free(t);
}

int control(vo *, int, void *)
{
    return VO_RES_NOT_IMPLEMENTED;
}

void uninit(vo *) {}

#define OPT_BASE_STRUCT vo_image_opts
const m_option image_rows[] = {
    {OPT_GROUP("vo-image", opts, image_writer_conf)},
    {OPT("vo-image-outdir", string, 0, outdir)},
    {},
};

const vo_image_opts image_defaults = {};

} // namespace

const m_sub_options vo_image_conf = {
    .opts = image_rows,
    .size = sizeof(vo_image_opts),
    .defaults = &image_defaults,
};

const vo_driver video_out_image = {
    .caps = VO_CAPS_UNTIMED,
    .name = "image",
    .description = "Write video frames to image files",
    .preinit = preinit,
    .query_format = query_format,
    .reconfig = reconfig,
    .control = control,
    .draw_frame = draw_frame,
    .flip_page = flip_page,
    .uninit = uninit,
    .priv_size = sizeof(priv),
    .global_opts = &vo_image_conf,
};
