// The format converter: pass-through of conforming frames, planning of the
// video conversion chain, and the resampler for audio.
#include "filters/f_autoconvert.h"

#include <string>
#include <vector>

#include "audio/aframe.h"
#include "audio/chmap.h"
#include "audio/chmap_sel.h"
#include "audio/filter/swresample.h"
#include "audio/format.h"
#include "common/msg.h"
#include "filters/f_hwtransfer.h"
#include "filters/f_swscale.h"
#include "filters/f_utils.h"
#include "filters/filter_internal.h"
#include "ta/ta.h"
#include "video/image.h"
#include "video/image_pool.h"

namespace {

struct autoconvert_priv {
    qv_log *log;
    qv_subfilter sub;
    bool force_update;
    std::vector<int> *imgfmts, *subfmts;  // allowed image formats and their sub-formats
    qv_image_params imgparams;
    bool imgparams_set;
    int in_imgfmt, in_subfmt;
    std::vector<int> *afmts;
    std::vector<int> *srates;  // kept zero-terminated
    qv_chmap_sel chmaps;
    int in_afmt, in_srate;
    qv_chmap in_chmap;
    double audio_speed;
    bool resampling_forced;
    bool format_change_blocked;
    bool format_change_cont;
    // The held video frame could not be planned: nothing moves until a
    // reset or new allowed lists (passing it on unconverted would hand the
    // output a format it cannot take).
    bool plan_failed;
    qv_autoconvert pub;
};

autoconvert_priv *P(qv_filter *f)
{
    return (autoconvert_priv *)f->priv;
}

autoconvert_priv *P(qv_autoconvert *c)
{
    return P(c->f);
}

std::string fmt_name(int imgfmt)
{
    char buf[64];
    return qv_imgfmt_to_name_buf(buf, sizeof(buf), imgfmt);
}

bool is_hw(int imgfmt)
{
    return qv_imgfmt_get_desc(imgfmt).flags & QV_FMTFLAG_HW;
}

const qv_filter_info convert_filter_info = {
    .name = "convert",
};

// The engine's own upload and download filters, which every converter uses
// unless its owner gives others.
const qv_hwtransfer_fns engine_hwtransfer = {
    .hwupload_create = [](qv_filter *parent, int hw_fmt, int sw_fmt, bool same_hw) {
        qv_hwupload up = qv_hwupload_create(parent, hw_fmt, sw_fmt, same_hw);
        return qv_hwupload_result{
            .successful_init = up.successful_init,
            .f = up.f,
            .selected_sw_imgfmt = up.selected_sw_imgfmt,
        };
    },
    .hwdownload_create = [](qv_filter *parent) {
        qv_hwdownload *down = qv_hwdownload_create(parent);
        return down ? down->f : nullptr;
    },
};

qv_hwupload_result hwupload(autoconvert_priv *p, qv_filter *parent, int hw_fmt, int sw_fmt, bool same_hw)
{
    const qv_hwtransfer_fns *fns = p->pub.hwtransfer;
    if (!fns || !fns->hwupload_create)
        return {};
    return fns->hwupload_create(parent, hw_fmt, sw_fmt, same_hw);
}

qv_filter *hwdownload(autoconvert_priv *p, qv_filter *parent)
{
    const qv_hwtransfer_fns *fns = p->pub.hwtransfer;
    return fns && fns->hwdownload_create ? fns->hwdownload_create(parent) : nullptr;
}

// True when `img` is in an allowed format (with the wanted parameters): it
// passes as it is. Also true when nothing is restricted.
bool image_conforms(autoconvert_priv *p, qv_image *img)
{
    const std::vector<int> &allowed = *p->imgfmts;
    if (allowed.empty())
        return true;
    for (size_t n = 0; n < allowed.size(); n++) {
        int subfmt = (*p->subfmts)[n];
        if (allowed[n] == img->imgfmt && (!subfmt || subfmt == img->params.hw_subfmt))
            return !p->imgparams_set || qv_image_params_static_equal(&p->imgparams, &img->params);
    }
    return false;
}

enum { DOWNLOAD, SCALE, UPLOAD, NUM_SLOTS };

// A conversion chain being planned: the container filter, its steps, and
// what the frame is after the steps planned so far.
struct image_plan {
    qv_filter *conv = nullptr;
    qv_filter *slots[NUM_SLOTS] = {};
    qv_image_params params;
    int cur_fmt = 0;
    std::vector<int> fmts;  // what the scaler may produce
    bool src_is_hw = false, dst_all_hw = true, dst_have_sw = false, can_download = false;
    bool need_sws = false, download = false, fail = false;
};

// Only hardware formats are allowed: upload, scaling first into the software
// format the uploader takes.
void plan_upload_to_hw_only(autoconvert_priv *p, qv_log *log, qv_image *img, image_plan *plan)
{
    int src_fmt = plan->src_is_hw ? img->params.hw_subfmt : img->imgfmt;
    bool found = false;
    for (int fmt : *p->imgfmts) {
        qv_hwupload_result up = hwupload(p, plan->conv, fmt, src_fmt, false);
        if (!up.successful_init)
            continue;
        if (plan->src_is_hw && up.selected_sw_imgfmt != src_fmt) {
            // Frames of another hardware format are uploaded in their own
            // sub-format; an uploader that wants another one would fail on
            // every frame, so it is dropped and the next format is tried.
            QV_ERR(log, "Format %s is not supported by %s\n", fmt_name(src_fmt).c_str(), fmt_name(fmt).c_str());
            ta_free(up.f);
            continue;
        }
        QV_INFO(log, "HW-uploading to %s\n", fmt_name(fmt).c_str());
        plan->slots[UPLOAD] = up.f;
        plan->fmts.clear();
        if (up.selected_sw_imgfmt)
            plan->fmts.push_back(up.selected_sw_imgfmt);
        found = true;
        break;
    }
    if (!found) {
        QV_ERR(log, "Failed to create HW uploader for format %s\n", fmt_name(src_fmt).c_str());
        plan->download = plan->can_download;
        // A hardware frame nobody can take would pass unconverted.
        plan->fail = plan->src_is_hw && !plan->download;
    }
    plan->need_sws = true;
}

// Whether the frame's own hardware format is kept (uploading to the same
// device where its owner asks for it), or it is to be scaled, downloaded or
// uploaded to another format.
void plan_upload(autoconvert_priv *p, qv_log *log, qv_image *img, image_plan *plan)
{
    bool has_src_hw_fmt = false;
    for (int fmt : *p->imgfmts) {
        bool hw = is_hw(fmt);
        plan->dst_all_hw &= hw;
        plan->dst_have_sw |= !hw;
        has_src_hw_fmt |= hw && fmt == img->imgfmt;
    }
    plan->can_download = plan->src_is_hw && plan->dst_have_sw;

    if (has_src_hw_fmt) {
        int src_subfmt = img->params.hw_subfmt;
        qv_hwupload_result up = hwupload(p, plan->conv, img->imgfmt, src_subfmt, true);
        if (up.successful_init) {
            if (up.f) {
                QV_INFO(log, "Converting %s[%s] -> %s[%s]\n", fmt_name(img->imgfmt).c_str(),
                        fmt_name(src_subfmt).c_str(), fmt_name(img->imgfmt).c_str(),
                        fmt_name(up.selected_sw_imgfmt).c_str());
                plan->slots[UPLOAD] = up.f;
            }
        } else {
            QV_ERR(log, "Failed to create HW uploader for format %s\n", fmt_name(src_subfmt).c_str());
            plan->need_sws = true;
            plan->download = plan->can_download;
        }
    } else if (plan->dst_have_sw) {
        plan->need_sws = true;
        plan->download = plan->can_download;
    } else {
        plan_upload_to_hw_only(p, log, img, plan);
    }
}

// Copies a hardware frame to memory first; the scaler then starts from the
// frame's software format.
void plan_download(autoconvert_priv *p, qv_log *log, qv_image *img, image_plan *plan)
{
    QV_INFO(log, "HW-downloading from %s\n", fmt_name(img->imgfmt).c_str());
    int sw_fmt = qv_image_hw_download_get_sw_format(img);
    if (!sw_fmt) {
        QV_ERR(log, "cannot copy surface of this format to CPU memory\n");
        plan->fail = true;
        return;
    }
    plan->slots[DOWNLOAD] = hwdownload(p, plan->conv);
    if (plan->slots[DOWNLOAD]) {
        plan->params.imgfmt = sw_fmt;
        plan->params.hw_subfmt = 0;
        qv_image_params_guess_csp(&plan->params);
        plan->cur_fmt = sw_fmt;
    }
    plan->need_sws = true;
}

// The software conversion into the best allowed format, with the wanted
// parameters; none where the frame already is in it.
void plan_scale(autoconvert_priv *p, qv_log *log, image_plan *plan, bool want_params)
{
    qv_sws_filter *sws = qv_sws_filter_create(plan->conv);
    if (!sws) {
        QV_ERR(log, "error creating conversion filter\n");
        plan->fail = true;
        return;
    }
    sws->force_scaler = p->pub.force_scaler;
    int out_fmt = qv_sws_find_best_out_format(sws, plan->cur_fmt, plan->fmts.data(), (int)plan->fmts.size());
    if (!out_fmt) {
        QV_ERR(log, "can't find video conversion for %s\n", fmt_name(plan->cur_fmt).c_str());
        plan->fail = true;
    } else if (out_fmt == plan->cur_fmt && !want_params) {
        ta_free(sws->f);
    } else {
        sws->out_format = out_fmt;
        sws->out_params = p->imgparams;
        sws->use_out_params = want_params;
        QV_INFO(log, "Converting %s -> %s\n", fmt_name(plan->cur_fmt).c_str(), fmt_name(out_fmt).c_str());
        plan->slots[SCALE] = sws->f;
    }
}

// Plans the chain that turns `img` into an allowed format. True on success;
// *out is the container filter, or null when the image can pass as it is.
bool build_image_converter(autoconvert_priv *p, qv_log *log, qv_image *img, qv_filter **out)
{
    *out = nullptr;
    if (image_conforms(p, img))
        return true;

    image_plan plan;
    plan.conv = qv_filter_create(p->pub.f, &convert_filter_info);
    if (!plan.conv)
        return false;
    qv_filter_add_pin(plan.conv, QV_PIN_IN, "in");
    qv_filter_add_pin(plan.conv, QV_PIN_OUT, "out");
    plan.params = img->params;
    plan.cur_fmt = img->imgfmt;
    plan.fmts = *p->imgfmts;
    plan.src_is_hw = is_hw(img->imgfmt);
    if (plan.src_is_hw != !!img->hwctx)
        QV_WARN(log, "Unexpected AVFrame/imgfmt hardware context mismatch.\n");

    plan_upload(p, log, img, &plan);
    if (plan.download && !plan.fail)
        plan_download(p, log, img, &plan);
    bool want_params = false;
    if (!plan.fail && p->imgparams_set && !qv_image_params_equal(&p->imgparams, &plan.params)) {
        plan.need_sws = true;
        want_params = true;
    }
    if (!plan.fail && plan.need_sws && !(plan.src_is_hw && plan.dst_all_hw))
        plan_scale(p, log, &plan, want_params);

    if (plan.fail) {
        ta_free(plan.conv);
        return false;
    }
    qv_chain_filters(plan.conv->ppins[0], plan.conv->ppins[1], plan.slots, NUM_SLOTS);
    *out = plan.conv;
    return true;
}

void handle_video_frame(autoconvert_priv *p)
{
    qv_image *img = (qv_image *)p->sub.frame.data;
    if (p->force_update)
        p->in_imgfmt = p->in_subfmt = 0;
    if (img->imgfmt == p->in_imgfmt && img->params.hw_subfmt == p->in_subfmt) {
        qv_subfilter_continue(&p->sub);
        return;
    }
    if (p->sub.filter) {
        qv_subfilter_drain_destroy(&p->sub);
        QV_VERBOSE(p->log, "Sub-filter requires draining but we must destroy it now.\n");
        qv_subfilter_destroy(&p->sub);
    }
    p->in_imgfmt = img->imgfmt;
    p->in_subfmt = img->params.hw_subfmt;
    p->force_update = false;
    qv_filter *conv = nullptr;
    if (!build_image_converter(p, p->log, img, &conv)) {
        p->plan_failed = true;
        qv_filter_internal_mark_failed(p->pub.f);
        return;
    }
    p->sub.filter = conv;
    qv_subfilter_continue(&p->sub);
}

// Holds the format change for the owner's callback; true to go on.
bool format_change_check(autoconvert_priv *p)
{
    if (!p->pub.on_audio_format_change)
        return true;
    if (p->format_change_blocked)
        return false;
    if (!p->format_change_cont) {
        p->format_change_blocked = true;
        p->pub.on_audio_format_change(p->pub.on_audio_format_change_opaque);
        return false;
    }
    p->format_change_cont = false;
    return true;
}

void reconfigure_audio(autoconvert_priv *p, int afmt, int srate, const qv_chmap &chmap)
{
    p->in_afmt = afmt;
    p->in_srate = srate;
    p->in_chmap = chmap;
    p->force_update = false;

    int out_afmt = afmt;
    int best_score = 0;
    for (size_t n = 0; n < p->afmts->size(); n++) {
        int score = af_format_conversion_score((*p->afmts)[n], afmt);
        if (!n || score > best_score) {
            best_score = score;
            out_afmt = (*p->afmts)[n];
        }
    }
    int out_srate = af_select_best_samplerate(srate, p->srates->data());
    if (out_srate < 1)
        out_srate = p->srates->size() > 1 ? (*p->srates)[0] : srate;
    qv_chmap out_chmap = chmap;
    if (p->chmaps.num_maps && !qv_chmap_sel_adjust(&p->chmaps, &out_chmap))
        out_chmap = p->chmaps.maps ? p->chmaps.maps[0] : p->chmaps.maps_inline[0];

    if (out_afmt == afmt && out_srate == srate && qv_chmap_equals(&out_chmap, &chmap) && !p->resampling_forced)
        return;
    QV_VERBOSE(p->log, "inserting resampler\n");
    qv_swresample *s = qv_swresample_create(p->pub.f, nullptr);
    s->target_format = out_afmt;
    s->target_rate = out_srate;
    s->target_chmap = out_chmap;
    p->sub.filter = s->filter;
}

void handle_audio_frame(autoconvert_priv *p)
{
    qv_aframe *frame = (qv_aframe *)p->sub.frame.data;
    int afmt = qv_aframe_get_format(frame);
    int srate = qv_aframe_get_rate(frame);
    qv_chmap chmap = {};
    qv_aframe_get_chmap(frame, &chmap);

    if (p->resampling_forced && !af_fmt_is_pcm(afmt)) {
        QV_WARN(p->log, "ignoring request to resample non-PCM audio for speed change\n");
        p->resampling_forced = false;
    }

    bool same = afmt == p->in_afmt && srate == p->in_srate && qv_chmap_equals(&chmap, &p->in_chmap);
    bool reconfigure = true, check = true;
    if (same) {
        if (p->force_update) {
            // drain, check and reconfigure below
        } else if (p->resampling_forced && !p->sub.filter) {
            check = false;
        } else {
            reconfigure = false;
        }
    }
    if (reconfigure) {
        if (!qv_subfilter_drain_destroy(&p->sub))
            return;  // the old converter is still draining
        if (check && !format_change_check(p))
            return;
        reconfigure_audio(p, afmt, srate, chmap);
    }

    if (p->sub.filter) {
        struct qv_filter_command cmd = {.type = QV_FILTER_COMMAND_SET_SPEED_RESAMPLE, .speed = p->audio_speed};
        qv_filter_command(p->sub.filter, &cmd);
    }
    qv_subfilter_continue(&p->sub);
}

void autoconvert_process(qv_filter *f)
{
    autoconvert_priv *p = P(f);
    if (p->plan_failed && !p->force_update)
        return;
    p->plan_failed = false;
    if (!qv_subfilter_read(&p->sub))
        return;
    switch (p->sub.frame.type) {
    case QV_FRAME_VIDEO:
        handle_video_frame(p);
        break;
    case QV_FRAME_AUDIO:
        if (p->sub.frame.data) {
            handle_audio_frame(p);
            break;
        }
        [[fallthrough]];
    default:
        qv_subfilter_continue(&p->sub);
        break;
    }
}

bool autoconvert_command(qv_filter *f, struct qv_filter_command *cmd)
{
    autoconvert_priv *p = P(f);
    if (cmd->type == QV_FILTER_COMMAND_SET_SPEED_RESAMPLE) {
        p->audio_speed = cmd->speed;
        if (cmd->speed != 1.0)
            p->resampling_forced = true;
        return true;
    }
    if (cmd->type == QV_FILTER_COMMAND_IS_ACTIVE) {
        cmd->is_active = !!p->sub.filter;
        return true;
    }
    return false;
}

void autoconvert_reset(qv_filter *f)
{
    autoconvert_priv *p = P(f);
    qv_subfilter_reset(&p->sub);
    p->plan_failed = false;
    p->format_change_blocked = false;
    p->format_change_cont = false;
}

void autoconvert_destroy(qv_filter *f)
{
    autoconvert_priv *p = P(f);
    qv_subfilter_reset(&p->sub);
    qv_subfilter_destroy(&p->sub);
    delete p->imgfmts;
    delete p->subfmts;
    delete p->afmts;
    delete p->srates;
}

const qv_filter_info autoconvert_filter_info = {
    .name = "autoconvert",
    .priv_size = sizeof(autoconvert_priv),
    .destroy = autoconvert_destroy,
    .process = autoconvert_process,
    .reset = autoconvert_reset,
    .command = autoconvert_command,
};

}  // namespace

qv_autoconvert *qv_autoconvert_create(qv_filter *parent)
{
    qv_filter *f = qv_filter_create(parent, &autoconvert_filter_info);
    if (!f)
        return nullptr;
    autoconvert_priv *p = P(f);
    p->log = f->log;
    p->pub.f = f;
    p->pub.hwtransfer = &engine_hwtransfer;
    p->audio_speed = 1.0;
    p->imgfmts = new std::vector<int>;
    p->subfmts = new std::vector<int>;
    p->afmts = new std::vector<int>;
    p->srates = new std::vector<int>{0};
    p->chmaps.alloc_parent = f;
    p->sub.in = qv_filter_add_pin(f, QV_PIN_IN, "in");
    p->sub.out = qv_filter_add_pin(f, QV_PIN_OUT, "out");
    return &p->pub;
}

void qv_autoconvert_clear(qv_autoconvert *c)
{
    autoconvert_priv *p = P(c);
    p->imgfmts->clear();
    p->subfmts->clear();
    p->imgparams_set = false;
    p->afmts->clear();
    p->srates->assign(1, 0);
    p->chmaps = qv_chmap_sel{};
    p->chmaps.alloc_parent = c->f;
    p->force_update = true;
}

void qv_autoconvert_add_imgfmt(qv_autoconvert *c, int imgfmt, int subfmt)
{
    autoconvert_priv *p = P(c);
    p->imgfmts->push_back(imgfmt);
    p->subfmts->push_back(subfmt);
    p->force_update = true;
}

void qv_autoconvert_add_all_sw_imgfmts(qv_autoconvert *c)
{
    for (int fmt = IMGFMT_START; fmt < IMGFMT_END; fmt++) {
        qv_imgfmt_desc desc = qv_imgfmt_get_desc(fmt);
        if (desc.id && !(desc.flags & QV_FMTFLAG_HW))
            qv_autoconvert_add_imgfmt(c, fmt, 0);
    }
}

void qv_autoconvert_set_target_image_params(qv_autoconvert *c, const qv_image_params *par)
{
    autoconvert_priv *p = P(c);
    if (p->imgparams_set && qv_image_params_equal(&p->imgparams, par) && p->imgfmts->size() == 1 &&
        (*p->imgfmts)[0] == par->imgfmt && (*p->subfmts)[0] == par->hw_subfmt)
        return;
    p->imgparams = *par;
    p->imgparams_set = true;
    p->imgfmts->clear();
    p->subfmts->clear();
    qv_autoconvert_add_imgfmt(c, par->imgfmt, par->hw_subfmt);
}

void qv_autoconvert_add_afmt(qv_autoconvert *c, int afmt)
{
    P(c)->afmts->push_back(afmt);
    P(c)->force_update = true;
}

void qv_autoconvert_add_srate(qv_autoconvert *c, int rate)
{
    std::vector<int> *r = P(c)->srates;
    r->back() = rate;
    r->push_back(0);
    P(c)->force_update = true;
}

void qv_autoconvert_add_chmap(qv_autoconvert *c, const qv_chmap *chmap)
{
    qv_chmap_sel_add_map(&P(c)->chmaps, chmap);
    P(c)->force_update = true;
}

bool qv_autoconvert_probe_input_video(qv_autoconvert *c, qv_image *img)
{
    qv_filter *conv = nullptr;
    bool ok = build_image_converter(P(c), qv_null_log, img, &conv);
    ta_free(conv);
    return ok;
}

void qv_autoconvert_format_change_continue(qv_autoconvert *c)
{
    autoconvert_priv *p = P(c);
    if (!p->format_change_blocked)
        return;
    p->format_change_blocked = false;
    p->format_change_cont = true;
    qv_filter_wakeup(c->f);
}
