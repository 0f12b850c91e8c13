// The audio and video output chains.
#include "filters/f_output_chain.h"

#include <stdio.h>
#include <string.h>

#include "audio/aframe.h"
#include "audio/out/ao.h"
#include "common/common.h"
#include "common/global.h"
#include "common/msg.h"
#include "filters/f_auto_filters.h"
#include "filters/f_autoconvert.h"
#include "filters/f_utils.h"
#include "filters/filter_internal.h"
#include "filters/user_filters.h"
#include "misc/qv_assert.h"
#include "options/m_option_obj_settings.h"
#include "ta/ta.h"
#include "video/image.h"
#include "video/img_format.h"
#include "video/out/vo.h"

namespace {

struct chain;

// The private state of a wrapper around one stage.
struct user_filter {
    chain *p;
    qv_filter *wrapper;
    qv_filter *f;          // the wrapped filter, a child of the wrapper
    m_obj_settings *args;  // user filters: the entry it was made from, as a one-entry list
    char *label;
    bool generated_label;
    char *name;
    qv_image_params last_out_params;  // of the last video frame that entered f
    qv_aframe *last_out_aformat;      // of the last audio frame that entered f
    bool last_is_active;
    double last_in_pts, last_out_pts;
    bool failed;          // f failed; frames bypass it
    bool error_eof_sent;  // the final converter's replacement EOF went out
};

struct chain {
    qv_filter *f;
    qv_log *log;
    int type;
    int frame_type;
    qv_stream_info stream_info;

    user_filter **pre_filters;
    int num_pre_filters;
    user_filter **post_filters;
    int num_post_filters;
    user_filter **user_filters;
    int num_user_filters;
    user_filter **all_filters;  // pre, user, post
    int num_all_filters;

    qv_pin *filters_in, *filters_out;
    user_filter *input, *output;
    user_filter *convert_wrapper;
    qv_autoconvert *convert;

    struct vo *vo;
    struct ao *ao;

    qv_output_chain pub;
};

chain *P(qv_output_chain *c)
{
    return (chain *)c->f->priv;
}

bool pts_known(double pts)
{
    return pts != QV_NOPTS_VALUE;
}

// The converter accepts what the video output accepts; anything without one.
void update_output_caps(chain *p)
{
    if (p->type != QV_OUTPUT_CHAIN_VIDEO)
        return;
    qv_autoconvert_clear(p->convert);
    if (!p->vo)
        return;
    unsigned char list[VO_NUM_IMGFMTS];
    vo_query_formats(p->vo, list);
    for (int n = 0; n < VO_NUM_IMGFMTS; n++) {
        if (list[n])
            qv_autoconvert_add_imgfmt(p->convert, IMGFMT_START + n, 0);
    }
}

// Notes the format of a frame entering the wrapper's filter.
void check_in_format_change(user_filter *u, qv_frame frame)
{
    chain *p = u->p;
    if (frame.type == QV_FRAME_AUDIO) {
        qv_aframe *aframe = (qv_aframe *)frame.data;
        if (!qv_aframe_config_equals(aframe, u->last_out_aformat)) {
            char buf[32];
            QV_VERBOSE(p->log, "[%s] %s\n", u->name, qv_aframe_format_str_buf(buf, sizeof(buf), aframe));
            qv_aframe_config_copy(u->last_out_aformat, aframe);
            if (u == p->input)
                qv_aframe_config_copy(p->pub.input_aformat, aframe);
            if (u == p->output)
                qv_aframe_config_copy(p->pub.output_aformat, aframe);
            p->pub.reconfig_happened = true;
        }
    }
    if (frame.type == QV_FRAME_VIDEO) {
        qv_image *img = (qv_image *)frame.data;
        if (!qv_image_params_equal(&img->params, &u->last_out_params)) {
            if (u == p->input)
                p->pub.input_params = img->params;
            if (u == p->output)
                p->pub.output_params = img->params;
            if (!qv_image_params_static_equal(&img->params, &u->last_out_params)) {
                char buf[256];
                QV_VERBOSE(p->log, "[%s] %s\n", u->name, qv_image_params_to_str_buf(buf, sizeof(buf), &img->params));
                if (u == p->convert_wrapper)
                    update_output_caps(p);
                p->pub.reconfig_happened = true;
            }
            u->last_out_params = img->params;
        }
    }
}

// Notes a change of the filter's answer to "is it doing anything".
void check_active(user_filter *u)
{
    struct qv_filter_command cmd = {.type = QV_FILTER_COMMAND_IS_ACTIVE};
    if (qv_filter_command(u->f, &cmd) && cmd.is_active != u->last_is_active) {
        u->last_is_active = cmd.is_active;
        QV_VERBOSE(u->p->log, "[%s] (%sabled)\n", u->name, cmd.is_active ? "en" : "dis");
    }
}

// A failed filter is bypassed; a failed final converter ends the stream.
void handle_failure(user_filter *u)
{
    chain *p = u->p;
    if (!u->failed && qv_filter_has_failed(u->f)) {
        if (u == p->convert_wrapper) {
            QV_FATAL(p->log, "Cannot convert decoder/filter output to any format supported by the output.\n");
            p->pub.failed_output_conversion = true;
            qv_filter_wakeup(p->f);
        } else {
            QV_ERR(p->log, "Disabling filter %s because it has failed.\n", u->label ? u->label : u->name);
            qv_filter_reset(u->f);
        }
        u->failed = true;
    }
}

void wrapper_process(qv_filter *f)
{
    user_filter *u = (user_filter *)f->priv;
    qv_filter_set_error_handler(u->f, f);
    qv_assert(u->name);
    handle_failure(u);
    if (u->failed) {
        if (u == u->p->convert_wrapper) {
            if (qv_pin_in_needs_data(f->ppins[1]) && !u->error_eof_sent) {
                qv_pin_in_write(f->ppins[1], QV_EOF_FRAME);
                u->error_eof_sent = true;
            }
            return;
        }
        qv_pin_transfer_data(f->ppins[1], f->ppins[0]);
        return;
    }
    if (qv_pin_can_transfer_data(u->f->pins[0], f->ppins[0])) {
        qv_frame frame = qv_pin_out_read(f->ppins[0]);
        check_in_format_change(u, frame);
        double pts = qv_frame_get_pts(frame);
        if (pts_known(pts))
            u->last_in_pts = pts;
        qv_pin_in_write(u->f->pins[0], frame);
    }
    if (qv_pin_can_transfer_data(f->ppins[1], u->f->pins[1])) {
        qv_frame frame = qv_pin_out_read(u->f->pins[1]);
        double pts = qv_frame_get_pts(frame);
        if (pts_known(pts))
            u->last_out_pts = pts;
        qv_pin_in_write(f->ppins[1], frame);
        check_active(u);
    }
}

void wrapper_reset(qv_filter *f)
{
    user_filter *u = (user_filter *)f->priv;
    u->error_eof_sent = false;
    u->last_in_pts = u->last_out_pts = QV_NOPTS_VALUE;
}

void wrapper_destroy(qv_filter *f)
{
    user_filter *u = (user_filter *)f->priv;
    m_option_type_obj_settings_list.free(&u->args);
    ta_free(u->last_out_aformat);
    u->last_out_aformat = nullptr;
    qv_filter_free_children(f);
}

const qv_filter_info user_wrapper_filter = {
    .name = "user_filter_wrapper",
    .priv_size = sizeof(user_filter),
    .destroy = wrapper_destroy,
    .process = wrapper_process,
    .reset = wrapper_reset,
};

// A wrapper under the chain filter, without its filter yet.
user_filter *create_wrapper(chain *p, const char *name)
{
    qv_filter *f = qv_filter_create(p->f, &user_wrapper_filter);
    qv_assert(f);
    user_filter *u = (user_filter *)f->priv;
    u->p = p;
    u->wrapper = f;
    u->name = ta_xstrdup(f, name);
    u->last_out_aformat = qv_aframe_create();
    u->last_is_active = true;
    u->last_in_pts = u->last_out_pts = QV_NOPTS_VALUE;
    qv_filter_add_pin(f, QV_PIN_IN, "in");
    qv_filter_add_pin(f, QV_PIN_OUT, "out");
    return u;
}

// A wrapper around an automatic stage; failing to make the stage ends the process.
user_filter *add_stage(chain *p, user_filter **&list, int &num, const char *name,
                       qv_filter *(*create)(qv_filter *parent))
{
    user_filter *u = create_wrapper(p, name);
    u->f = create(u->wrapper);
    qv_assert(u->f);
    qv_filter_set_error_handler(u->f, u->wrapper);
    user_filter **l = list;
    QV_TARRAY_APPEND(p->f, l, num, u);
    list = l;
    return u;
}

void relink_filter_list(chain *p)
{
    p->num_all_filters = 0;
    for (int n = 0; n < p->num_pre_filters; n++)
        QV_TARRAY_APPEND(p->f, p->all_filters, p->num_all_filters, p->pre_filters[n]);
    for (int n = 0; n < p->num_user_filters; n++)
        QV_TARRAY_APPEND(p->f, p->all_filters, p->num_all_filters, p->user_filters[n]);
    for (int n = 0; n < p->num_post_filters; n++)
        QV_TARRAY_APPEND(p->f, p->all_filters, p->num_all_filters, p->post_filters[n]);
    qv_assert(p->num_all_filters > 0);
    p->filters_in = p->all_filters[0]->wrapper->pins[0];
    p->filters_out = p->all_filters[0]->wrapper->pins[1];
    for (int n = 1; n < p->num_all_filters; n++) {
        qv_filter *w = p->all_filters[n]->wrapper;
        qv_pin_connect(w->pins[0], p->filters_out);
        p->filters_out = w->pins[1];
    }
}

void chain_process(qv_filter *f)
{
    chain *p = (chain *)f->priv;
    if (qv_pin_can_transfer_data(p->filters_in, f->ppins[0])) {
        qv_frame frame = qv_pin_out_read(f->ppins[0]);
        if (frame.type == QV_FRAME_VIDEO && p->pub.update_subtitles)
            p->pub.update_subtitles(p->pub.update_subtitles_ctx, qv_frame_get_pts(frame));
        if (frame.type == QV_FRAME_EOF)
            QV_VERBOSE(p->log, "filter input EOF\n");
        qv_pin_in_write(p->filters_in, frame);
    }
    if (qv_pin_can_transfer_data(f->ppins[1], p->filters_out)) {
        qv_frame frame = qv_pin_out_read(p->filters_out);
        p->pub.got_output_eof = frame.type == QV_FRAME_EOF;
        if (p->pub.got_output_eof)
            QV_VERBOSE(p->log, "filter output EOF\n");
        qv_pin_in_write(f->ppins[1], frame);
    }
}

void chain_reset(qv_filter *f)
{
    chain *p = (chain *)f->priv;
    p->pub.ao_needs_update = false;
    p->pub.got_output_eof = false;
}

void chain_destroy(qv_filter *f)
{
    chain *p = (chain *)f->priv;
    chain_reset(f);
    // The stages go first: the wrappers reach the chain while they are freed.
    qv_filter_free_children(f);
    ta_free(p->pub.input_aformat);
    ta_free(p->pub.output_aformat);
    p->pub.input_aformat = p->pub.output_aformat = nullptr;
}

const qv_filter_info output_chain_filter = {
    .name = "output_chain",
    .priv_size = sizeof(chain),
    .destroy = chain_destroy,
    .process = chain_process,
    .reset = chain_reset,
};

double get_display_fps(qv_stream_info *i)
{
    chain *p = (chain *)i->priv;
    double fps = 0;
    if (p->vo)
        vo_control(p->vo, VO_CTRL_GET_DISPLAY_FPS, &fps);
    return fps;
}

void get_display_res(qv_stream_info *i, int *res)
{
    chain *p = (chain *)i->priv;
    if (p->vo)
        vo_control(p->vo, VO_CTRL_GET_DISPLAY_RES, res);
}

void on_audio_format_change(void *opaque)
{
    chain *p = (chain *)opaque;
    qv_aframe_config_copy(p->pub.output_aformat, p->convert_wrapper->last_out_aformat);
    p->pub.ao_needs_update = true;
    p->ao = nullptr;
    qv_filter_wakeup(p->f);
}

// Drops the generated labels, then gives every filter without a label the
// first free "name.NN".
void generate_labels(chain *p)
{
    for (int n = 0; n < p->num_user_filters; n++) {
        user_filter *u = p->user_filters[n];
        if (u->generated_label) {
            ta_free(u->label);
            u->label = nullptr;
            u->generated_label = false;
        }
    }
    for (int n = 0; n < p->num_user_filters; n++) {
        user_filter *u = p->user_filters[n];
        for (int i = 0; i < 100 && !u->label; i++) {
            char label[80];
            snprintf(label, sizeof(label), "%s.%02d", u->name, i);
            bool used = false;
            for (int k = 0; k < p->num_user_filters; k++) {
                const char *other = p->user_filters[k]->label;
                used |= other && strcmp(other, label) == 0;
            }
            if (!used) {
                u->label = ta_xstrdup(u->wrapper, label);
                u->generated_label = true;
            }
        }
    }
}

// A new wrapper for the entry, or null (having logged why).
user_filter *create_user_filter(chain *p, m_obj_settings *entry)
{
    user_filter *u = create_wrapper(p, entry->name);
    if (entry->label && entry->label[0])
        u->label = ta_xstrdup(u->wrapper, entry->label);
    u->f = qv_create_user_filter(u->wrapper, p->frame_type, entry->name, entry->attribs);
    if (!u->f) {
        ta_free(u->wrapper);
        return nullptr;
    }
    qv_filter_set_error_handler(u->f, u->wrapper);
    m_obj_settings one[2] = {*entry, {}};
    m_obj_settings *src = one;
    m_option_type_obj_settings_list.copy(nullptr, &u->args, &src);
    return u;
}

} // namespace

qv_output_chain *qv_output_chain_create(qv_filter *parent, enum qv_output_chain_type type)
{
    qv_filter *f = qv_filter_create(parent, &output_chain_filter);
    if (!f)
        return nullptr;
    qv_filter_add_pin(f, QV_PIN_IN, "in");
    qv_filter_add_pin(f, QV_PIN_OUT, "out");
    const char *prefix = type == QV_OUTPUT_CHAIN_VIDEO ? "!vf" : type == QV_OUTPUT_CHAIN_AUDIO ? "!af" : nullptr;
    if (prefix)
        f->log = qv_log_new(f, f->global->log, prefix);

    chain *p = (chain *)f->priv;
    p->f = f;
    p->log = f->log;
    p->type = type;
    p->pub.f = f;
    p->pub.input_aformat = qv_aframe_create();
    p->pub.output_aformat = qv_aframe_create();

    p->input = add_stage(p, p->pre_filters, p->num_pre_filters, "in", qv_bidir_nop_filter_create);
    if (type == QV_OUTPUT_CHAIN_VIDEO) {
        p->frame_type = QV_FRAME_VIDEO;
        p->stream_info.priv = p;
        p->stream_info.get_display_fps = get_display_fps;
        p->stream_info.get_display_res = get_display_res;
        f->stream_info = &p->stream_info;
        add_stage(p, p->pre_filters, p->num_pre_filters, "userdeint", qv_deint_create);
        add_stage(p, p->post_filters, p->num_post_filters, "autovflip", qv_autovflip_create);
        add_stage(p, p->post_filters, p->num_post_filters, "autorotate", qv_autorotate_create);
    } else {
        p->frame_type = QV_FRAME_AUDIO;
        add_stage(p, p->post_filters, p->num_post_filters, "userspeed", qv_autoaspeed_create);
    }
    p->convert_wrapper = create_wrapper(p, "convert");
    p->convert = qv_autoconvert_create(p->convert_wrapper->wrapper);
    qv_assert(p->convert);
    p->convert_wrapper->f = p->convert->f;
    qv_filter_set_error_handler(p->convert->f, p->convert_wrapper->wrapper);
    QV_TARRAY_APPEND(p->f, p->post_filters, p->num_post_filters, p->convert_wrapper);
    if (type == QV_OUTPUT_CHAIN_AUDIO) {
        p->convert->on_audio_format_change = on_audio_format_change;
        p->convert->on_audio_format_change_opaque = p;
    }
    p->output = add_stage(p, p->post_filters, p->num_post_filters, "out", qv_bidir_nop_filter_create);

    relink_filter_list(p);
    p->pub.ao_needs_update = false;
    p->pub.got_output_eof = false;
    return &p->pub;
}

bool qv_output_chain_update_filters(qv_output_chain *c, m_obj_settings *list)
{
    chain *p = P(c);
    void *tmp = ta_new_context(nullptr);
    bool *used = ta_xznew_array(tmp, bool, p->num_user_filters + 1);
    user_filter **add = nullptr;  // the new list
    bool *created = nullptr;      // per entry of add: made by this call
    int num_add = 0, num_created = 0;
    for (int n = 0; list && list[n].name; n++) {
        m_obj_settings *entry = &list[n];
        if (!entry->enabled)
            continue;
        user_filter *u = nullptr;
        for (int i = 0; i < p->num_user_filters && !u; i++) {
            if (!used[i] && m_obj_settings_equal(entry, &p->user_filters[i]->args[0])) {
                u = p->user_filters[i];
                used[i] = true;
            }
        }
        bool is_new = !u;
        if (is_new && !(u = create_user_filter(p, entry))) {
            for (int i = 0; i < num_add; i++) {
                if (created[i])
                    ta_free(add[i]->wrapper);
            }
            ta_free(tmp);
            return false;
        }
        QV_TARRAY_APPEND(tmp, add, num_add, u);
        QV_TARRAY_APPEND(tmp, created, num_created, is_new);
    }

    for (int i = 0; i < p->num_user_filters; i++) {
        if (!used[i])
            ta_free(p->user_filters[i]->wrapper);
    }
    p->num_user_filters = 0;
    for (int n = 0; n < num_add; n++)
        QV_TARRAY_APPEND(p->f, p->user_filters, p->num_user_filters, add[n]);
    ta_free(tmp);
    relink_filter_list(p);
    generate_labels(p);

    QV_VERBOSE(p->log, "User filter list:\n");
    for (int n = 0; n < p->num_user_filters; n++) {
        user_filter *u = p->user_filters[n];
        QV_VERBOSE(p->log, "  %s (%s)\n", u->name, u->label ? u->label : "-");
    }
    if (!p->num_user_filters)
        QV_VERBOSE(p->log, "  (empty)\n");

    update_output_caps(p);
    qv_filter_wakeup(p->f);
    return true;
}

void qv_output_chain_set_vo(qv_output_chain *c, struct vo *vo)
{
    chain *p = P(c);
    int caps = vo && vo->driver ? vo->driver->caps : 0;
    p->stream_info.hwdec_devs = vo ? vo->hwdec_devs : nullptr;
    p->stream_info.osd = vo ? vo->osd : nullptr;
    p->stream_info.vflip = caps & VO_CAPS_VFLIP;
    p->stream_info.rotate90 = caps & VO_CAPS_ROTATE_90;
    p->stream_info.dr_vo = vo;
    p->vo = vo;
    update_output_caps(p);
}

void qv_output_chain_set_ao(qv_output_chain *c, struct ao *ao)
{
    chain *p = P(c);
    qv_assert(p->pub.ao_needs_update);
    qv_assert(!p->ao);
    p->pub.ao_needs_update = false;
    p->ao = ao;
    int rate = 0, format = 0;
    qv_chmap chmap = {};
    ao_get_format(ao, &rate, &format, &chmap);
    qv_autoconvert_clear(p->convert);
    qv_autoconvert_add_afmt(p->convert, format);
    qv_autoconvert_add_srate(p->convert, rate);
    qv_autoconvert_add_chmap(p->convert, &chmap);
    qv_autoconvert_format_change_continue(p->convert);
    qv_aframe_reset(p->pub.output_aformat);
}

void qv_output_chain_reset_harder(qv_output_chain *c)
{
    chain *p = P(c);
    qv_filter_reset(p->f);
    p->pub.failed_output_conversion = false;
    for (int n = 0; n < p->num_all_filters; n++) {
        user_filter *u = p->all_filters[n];
        u->failed = false;
        u->last_out_params = {};
        qv_aframe_reset(u->last_out_aformat);
    }
    if (p->type == QV_OUTPUT_CHAIN_AUDIO) {
        p->ao = nullptr;
        qv_autoconvert_clear(p->convert);
    }
}

bool qv_output_chain_command(qv_output_chain *c, const char *target, struct qv_filter_command *cmd)
{
    chain *p = P(c);
    if (!target || !target[0])
        return false;
    if (strcmp(target, "all") == 0 && cmd->type == QV_FILTER_COMMAND_TEXT) {
        for (int n = 0; n < p->num_user_filters; n++)
            qv_filter_command(p->user_filters[n]->f, cmd);
        return true;
    }
    for (int n = 0; n < p->num_user_filters; n++) {
        user_filter *u = p->user_filters[n];
        if (u->label && strcmp(u->label, target) == 0)
            return qv_filter_command(u->f, cmd);
    }
    return false;
}

namespace {

// Sends the factor from the last filter to the first; once one takes it,
// the filters before it get 1.0.
void set_speed_any(user_filter **filters, int num, int command, double *speed)
{
    for (int n = num - 1; n >= 0; n--) {
        qv_assert(*speed);
        struct qv_filter_command cmd = {.type = command, .speed = *speed};
        if (qv_filter_command(filters[n]->f, &cmd))
            *speed = 1.0;
    }
}

} // namespace

void qv_output_chain_set_audio_speed(qv_output_chain *c, double speed, double resample, double drop)
{
    chain *p = P(c);
    set_speed_any(p->post_filters, p->num_post_filters, QV_FILTER_COMMAND_SET_SPEED_RESAMPLE, &resample);
    set_speed_any(p->user_filters, p->num_user_filters, QV_FILTER_COMMAND_SET_SPEED, &speed);
    set_speed_any(p->post_filters, p->num_post_filters, QV_FILTER_COMMAND_SET_SPEED, &speed);
    set_speed_any(p->user_filters, p->num_user_filters, QV_FILTER_COMMAND_SET_SPEED_DROP, &drop);
    set_speed_any(p->post_filters, p->num_post_filters, QV_FILTER_COMMAND_SET_SPEED_DROP, &drop);
}

double qv_output_get_measured_total_delay(qv_output_chain *c)
{
    chain *p = P(c);
    double delay = 0;
    for (int n = 0; n < p->num_all_filters; n++) {
        user_filter *u = p->all_filters[n];
        if (pts_known(u->last_in_pts) && pts_known(u->last_out_pts))
            delay += u->last_in_pts - u->last_out_pts;
    }
    return delay;
}

bool qv_output_chain_deinterlace_active(qv_output_chain *c)
{
    chain *p = P(c);
    for (int n = 0; n < p->num_all_filters; n++) {
        user_filter *u = p->all_filters[n];
        if (strcmp(u->name, "userdeint") == 0)
            return qv_deint_active(u->f);
    }
    return false;
}
