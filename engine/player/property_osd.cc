// How a changed property shows on the OSD: the display table with labels,
// bar styles and message templates.
#include <string.h>

#include "options/m_option.h"
#include "options/m_property.h"
#include "options/options.h"
#include "player/command.h"
#include "player/core.h"
#include "player/osd_feedback.h"
#include "player/property_commands.h"
#include "ta/ta.h"

namespace {

struct property_osd_display {
    const char *name;
    const char *osd_name = nullptr;
    int osd_progbar = 0;
    int seek_msg = 0, seek_bar = 0;
    float marker = 0;
    const char *msg = nullptr;
};

const property_osd_display property_osd_displays[] = {
    {.name = "loop-playlist", .osd_name = "Loop playlist"},
    {.name = "loop-file", .osd_name = "Loop current file"},
    {.name = "chapter", .seek_msg = OSD_SEEK_INFO_CHAPTER_TEXT, .seek_bar = OSD_SEEK_INFO_BAR},
    {.name = "hr-seek", .osd_name = "hr-seek"},
    {.name = "speed", .osd_name = "Speed"},
    {.name = "pitch", .osd_name = "Pitch"},
    {.name = "clock", .osd_name = "Clock"},
    {.name = "edition", .osd_name = "Edition"},
    {.name = "volume", .osd_name = "Volume", .osd_progbar = 9, .marker = 100,
     .msg = "Volume: ${?volume:${volume}% ${?mute==yes:(Muted)}}${!volume:${volume}}"},
    {.name = "volume-gain", .osd_name = "Volume gain", .osd_progbar = 9,
     .msg = "Volume gain: ${?volume-gain:${volume-gain} dB ${?mute==yes:(Muted)}}${!volume-gain:${volume-gain}}"},
    {.name = "ao-volume", .osd_name = "AO Volume", .osd_progbar = 9, .marker = 100,
     .msg = "AO Volume: ${?ao-volume:${ao-volume}% ${?ao-mute==yes:(Muted)}}${!ao-volume:${ao-volume}}"},
    {.name = "mute", .osd_name = "Mute"},
    {.name = "ao-mute", .osd_name = "AO Mute"},
    {.name = "audio-delay", .osd_name = "A-V delay"},
    {.name = "audio", .osd_name = "Audio"},
    {.name = "panscan", .osd_name = "Panscan", .osd_progbar = 80},
    {.name = "taskbar-progress", .osd_name = "Progress in taskbar"},
    {.name = "snap-window", .osd_name = "Snap to screen edges"},
    {.name = "ontop", .osd_name = "Stay on top"},
    {.name = "on-all-workspaces", .osd_name = "Visibility on all workspaces"},
    {.name = "border", .osd_name = "Border"},
    {.name = "framedrop", .osd_name = "Framedrop"},
    {.name = "deinterlace", .osd_name = "Deinterlace"},
    {.name = "gamma", .osd_name = "Gamma", .osd_progbar = 10},
    {.name = "brightness", .osd_name = "Brightness", .osd_progbar = 10},
    {.name = "contrast", .osd_name = "Contrast", .osd_progbar = 7},
    {.name = "saturation", .osd_name = "Saturation", .osd_progbar = 8},
    {.name = "hue", .osd_name = "Hue", .osd_progbar = 11},
    {.name = "angle", .osd_name = "Angle"},
    {.name = "sub", .osd_name = "Subtitles"},
    {.name = "secondary-sid", .osd_name = "Secondary subtitles"},
    {.name = "sub-pos", .osd_name = "Sub position"},
    {.name = "secondary-sub-pos", .osd_name = "Secondary sub position"},
    {.name = "sub-delay", .osd_name = "Sub delay"},
    {.name = "secondary-sub-delay", .osd_name = "Secondary sub delay"},
    {.name = "sub-speed", .osd_name = "Sub speed"},
    {.name = "sub-visibility",
     .msg = "Subtitles ${!sub-visibility==yes:hidden}"
            "${?sub-visibility==yes:visible${?sub==no: (but no subtitles selected)}}"},
    {.name = "secondary-sub-visibility",
     .msg = "Secondary Subtitles ${!secondary-sub-visibility==yes:hidden}"
            "${?secondary-sub-visibility==yes:visible${?secondary-sid==no: (but no secondary subtitles selected)}}"},
    {.name = "sub-forced-events-only", .osd_name = "Forced sub only"},
    {.name = "sub-scale", .osd_name = "Sub Scale"},
    {.name = "sub-ass-use-video-data", .osd_name = "Subtitle using video properties"},
    {.name = "sub-ass-video-aspect-override", .osd_name = "Subtitle aspect override"},
    {.name = "sub-ass-override", .osd_name = "ASS subtitle style override"},
    {.name = "secondary-sub-ass-override", .osd_name = "Secondary sub ASS subtitle style override"},
    {.name = "vf", .osd_name = "Video filters", .msg = "Video filters:\n${vf}"},
    {.name = "af", .osd_name = "Audio filters", .msg = "Audio filters:\n${af}"},
    {.name = "ab-loop-a", .osd_name = "A-B loop start"},
    {.name = "ab-loop-b", .msg = "A-B loop: ${ab-loop-a} - ${ab-loop-b}${?=ab-loop-count==0: (disabled)}"},
    {.name = "audio-device", .osd_name = "Audio device"},
    {.name = "hwdec", .msg = "Hardware decoding: ${hwdec-current}"},
    {.name = "video-aspect-override", .osd_name = "Aspect ratio override"},
    // Never shown in automatic mode.
    {.name = "pause"},
    {.name = "fullscreen"},
    {.name = "window-minimized"},
    {.name = "window-maximized"},
};

const property_osd_display *find_display(const char *name)
{
    for (const property_osd_display &d : property_osd_displays) {
        if (strcmp(d.name, name) == 0)
            return &d;
    }
    return nullptr;
}

int effective_mode(const property_osd_display &d, int mode)
{
    if (mode != OSD_MODE_AUTO)
        return mode;
    int res = 0;
    if (d.osd_progbar || d.seek_bar)
        res |= OSD_MODE_BAR;
    if (d.seek_msg || d.osd_name || d.msg)
        res |= OSD_MODE_MSG;
    return res;
}

void show_bar(QVContext *qvctx, const property_osd_display &d)
{
    m_option type = {};
    if (qv_property_do(d.name, PROP_ACTION_GET_CONSTRICTED_TYPE, &type, qvctx) <= 0 || type.min >= type.max)
        return;
    int style = d.osd_progbar ? d.osd_progbar : OSD_BAR_PLAIN;
    if (type.type == &m_option_type_int) {
        int v = 0;
        if (qv_property_do(d.name, PROP_ACTION_GET, &v, qvctx) > 0)
            set_osd_bar(qvctx, style, type.min, type.max, d.marker, v);
    } else if (type.type == &m_option_type_float) {
        float v = 0;
        if (qv_property_do(d.name, PROP_ACTION_GET, &v, qvctx) > 0)
            set_osd_bar(qvctx, style, type.min, type.max, d.marker, v);
    }
}

void show_message(QVContext *qvctx, const property_osd_display &d)
{
    char *tmpl = d.msg ? ta_xstrdup(nullptr, d.msg)
                       : ta_asprintf(nullptr, "%s: ${%s}", d.osd_name ? d.osd_name : d.name, d.name);
    char *text = qv_property_expand_string(qvctx, tmpl);
    if (text && text[0])
        set_osd_msg(qvctx, 1, qvctx->opts->osd_duration, "%s", text);
    ta_free(text);
    ta_free(tmpl);
}

}  // namespace

void show_property_osd(QVContext *qvctx, const char *name, int osd_mode)
{
    if (!osd_mode)
        return;
    if (strcmp(name, "hwdec") == 0 && !qvctx->hwdec_osd_pending) {
        qvctx->hwdec_osd_pending = osd_mode;
        return;
    }
    const property_osd_display *row = find_display(name);
    property_osd_display plain = {.name = name, .osd_name = name};
    const property_osd_display &d = row ? *row : plain;
    int mode = effective_mode(d, osd_mode);
    if (d.seek_msg || d.seek_bar) {
        if (mode & OSD_MODE_MSG)
            qvctx->add_osd_seek_info |= d.seek_msg;
        if (mode & OSD_MODE_BAR)
            qvctx->add_osd_seek_info |= d.seek_bar;
        return;
    }
    if (mode & OSD_MODE_BAR)
        show_bar(qvctx, d);
    if (mode & OSD_MODE_MSG)
        show_message(qvctx, d);
}
