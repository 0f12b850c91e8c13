// The help lists of encoding mode: output formats, encoders and their
// options, printed when an encoding option has the value "help".
#include <stdio.h>
#include <string.h>

extern "C" {
#include <libavutil/opt.h>
}

#include "common/encode.h"
#include "common/msg.h"

namespace {

struct option_filter {
    int mask;   // flags that must match ...
    int value;  // ... this value
};

void option_name(char *buf, size_t size, const AVOption *opt)
{
    const char *form = "%s";
    switch (opt->type) {
    case AV_OPT_TYPE_FLAGS: form = "%s=<flags>"; break;
    case AV_OPT_TYPE_INT: form = "%s=<int>"; break;
    case AV_OPT_TYPE_INT64: form = "%s=<int64>"; break;
    case AV_OPT_TYPE_DOUBLE: form = "%s=<double>"; break;
    case AV_OPT_TYPE_FLOAT: form = "%s=<float>"; break;
    case AV_OPT_TYPE_STRING: form = "%s=<string>"; break;
    case AV_OPT_TYPE_RATIONAL: form = "%s=<rational>"; break;
    case AV_OPT_TYPE_BINARY: form = "%s=<binary>"; break;
    case AV_OPT_TYPE_CONST: form = "  [+-]%s"; break;
    default: break;
    }
    snprintf(buf, size, form, opt->name);
}

// The options of obj (unit null) or the named constants of one unit.
void print_options(qv_log *log, const void *obj, const char *indent, const char *unit, option_filter filter)
{
    const AVOption *opt = nullptr;
    while ((opt = av_opt_next(obj, opt))) {
        if (opt->flags && (opt->flags & filter.mask) != filter.value)
            continue;
        bool is_const = opt->type == AV_OPT_TYPE_CONST;
        if (unit ? !is_const || !opt->unit || strcmp(unit, opt->unit) != 0 : is_const)
            continue;
        char name[32];
        option_name(name, sizeof(name), opt);
        if (unit)
            QV_INFO(log, "%*s%-32s ", (int)strlen(indent), "", name);
        else
            QV_INFO(log, "%s%-32s ", indent, name);
        if (opt->help)
            QV_INFO(log, " %s", opt->help);
        QV_INFO(log, "\n");
        if (opt->unit && !is_const)
            print_options(log, obj, indent, opt->unit, filter);
    }
}

bool asks_help(char **kv)
{
    return kv && kv[0] && strcmp(kv[0], "help") == 0;
}

bool asks_help(const char *value)
{
    return value && strcmp(value, "help") == 0;
}

void print_formats(qv_log *log)
{
    QV_INFO(log, "Available output formats:\n");
    void *it = nullptr;
    while (const AVOutputFormat *f = av_muxer_iterate(&it))
        QV_INFO(log, "  --of=%-13s %s\n", f->name, f->long_name ? f->long_name : "");
}

void print_format_options(qv_log *log)
{
    const option_filter filter = {AV_OPT_FLAG_ENCODING_PARAM, AV_OPT_FLAG_ENCODING_PARAM};
    QV_INFO(log, "Available output format ctx->options:\n");
    const AVClass *cls = avformat_get_class();
    print_options(log, &cls, "  --ofopts=", nullptr, filter);
    void *it = nullptr;
    while (const AVOutputFormat *f = av_muxer_iterate(&it)) {
        if (f->priv_class) {
            QV_INFO(log, "Additionally, for --of=%s:\n", f->name);
            print_options(log, &f->priv_class, "  --ofopts=", nullptr, filter);
        }
    }
}

void print_codecs(qv_log *log, enum AVMediaType type, const char *option)
{
    QV_INFO(log, "Available output %s codecs:\n", type == AVMEDIA_TYPE_VIDEO ? "video" : "audio");
    void *it = nullptr;
    while (const AVCodec *c = av_codec_iterate(&it)) {
        if (c->type == type && av_codec_is_encoder(c))
            QV_INFO(log, "  --%s=%-12s %s\n", option, c->name, c->long_name ? c->long_name : "");
    }
}

// Generic codec options, then the private ones of every encoder of the type
// (or only the forced one).
void print_codec_options(qv_log *log, enum AVMediaType type, const char *forced)
{
    bool video = type == AVMEDIA_TYPE_VIDEO;
    int kind = AV_OPT_FLAG_ENCODING_PARAM | (video ? AV_OPT_FLAG_VIDEO_PARAM : AV_OPT_FLAG_AUDIO_PARAM);
    const option_filter filter = {kind, kind};
    const char *indent = video ? "  --ovcopts=" : "  --oacopts=";
    QV_INFO(log, "Available output %s codec ctx->options:\n", video ? "video" : "audio");
    const AVClass *cls = avcodec_get_class();
    print_options(log, &cls, indent, nullptr, filter);
    void *it = nullptr;
    while (const AVCodec *c = av_codec_iterate(&it)) {
        if (c->type != type || !av_codec_is_encoder(c) || !c->priv_class)
            continue;
        if (forced && forced[0] && strcmp(forced, "help") != 0 && strcmp(forced, c->name) != 0)
            continue;
        QV_INFO(log, "Additionally, for --%s=%s:\n", video ? "ovc" : "oac", c->name);
        print_options(log, &c->priv_class, indent, nullptr, filter);
    }
}

} // namespace

bool encode_lavc_showhelp(qv_log *log, encode_opts *opts)
{
    bool help = false;
    if (asks_help(opts->format)) {
        print_formats(log);
        help = true;
    }
    if (asks_help(opts->fopts)) {
        print_format_options(log);
        help = true;
    }
    if (asks_help(opts->vopts)) {
        print_codec_options(log, AVMEDIA_TYPE_VIDEO, opts->vcodec);
        help = true;
    }
    if (asks_help(opts->aopts)) {
        print_codec_options(log, AVMEDIA_TYPE_AUDIO, opts->acodec);
        help = true;
    }
    if (asks_help(opts->vcodec)) {
        print_codecs(log, AVMEDIA_TYPE_VIDEO, "ovc");
        help = true;
    }
    if (asks_help(opts->acodec)) {
        print_codecs(log, AVMEDIA_TYPE_AUDIO, "oac");
        help = true;
    }
    return help;
}
