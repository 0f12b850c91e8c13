// The text of list properties shown on the OSD or the terminal: the style
// of the selected entry, and cutting a long list to the visible height
// around the current entry.
#include "player/properties_list_text.h"

#include <string.h>

#include "misc/bstr.h"
#include "options/m_config_frontend.h"
#include "options/options.h"
#include "osdep/terminal.h"
#include "player/command.h"
#include "player/core.h"
#include "ta/ta.h"

#define OSD_ASS_START "\xc2\x92" "a0"
#define OSD_ASS_END "\xc2\x92" "a1"

// The OSD script is 720 units high; the font size is in the same units.
#define OSD_SCRIPT_HEIGHT 720

static bool list_on_osd(QVContext *qvctx)
{
    return qvctx->video_out && qvctx->opts->video_osd;
}

static char *append_color(char *text, const m_color &c)
{
    return ta_talloc_asprintf_append(text, "%02hhx%02hhx%02hhx&", c.b, c.g, c.r);
}

char *qv_list_selected_style(QVContext *qvctx)
{
    if (!list_on_osd(qvctx))
        return ta_xstrdup(nullptr, "\033[7m");
    const m_color &fill = qvctx->opts->osd_rend->osd_selected_color;
    const m_color &outline = qvctx->opts->osd_rend->osd_selected_outline_color;
    char *s = ta_xstrdup(nullptr, OSD_ASS_START "{\\b1\\1c&H");
    s = append_color(s, fill);
    s = ta_talloc_asprintf_append(s, "\\1a&H%02hhx&\\3c&H", (unsigned char)(255 - fill.a));
    s = append_color(s, outline);
    return ta_talloc_asprintf_append(s, "\\3a&H%02hhx&}" OSD_ASS_END, (unsigned char)(255 - outline.a));
}

const char *qv_list_reset_text(QVContext *qvctx)
{
    return list_on_osd(qvctx) ? OSD_ASS_START "{\\r}" OSD_ASS_END : "\033[0m";
}

static int count_lines(const char *text)
{
    int lines = 0;
    for (const char *p = text; *p; p++) {
        if (*p == '\n' && p[1])
            lines++;
    }
    return text[0] ? lines + 1 : 0;
}

int qv_list_visible_lines(QVContext *qvctx)
{
    if (list_on_osd(qvctx)) {
        m_config_option *co = m_config_get_co(qvctx->option_config, bstr0("osd-font-size"));
        double font = co && co->data ? *(float *)co->data : 0;
        return (int)(OSD_SCRIPT_HEIGHT / (font >= 1 ? font : 1));
    }
    int w = -1, h = -1;
    terminal_get_size(&w, &h);
    int status_lines = 1;
    m_config_option *co = m_config_get_co(qvctx->option_config, bstr0("term-status-msg"));
    if (co && co->data && *(char **)co->data) {
        char *msg = qv_property_expand_string(qvctx, *(char **)co->data);
        int n = count_lines(msg);
        status_lines = n > 1 ? n : 1;
        ta_free(msg);
    }
    return (h > 0 ? h : 24) - status_lines;
}

char *qv_cut_list_text(const char *title, char *text, int current, int height)
{
    if (!text[0])
        return text;
    int lines = count_lines(text);
    char *res = ta_xasprintf(nullptr, "%s [%d/%d]:\n", title, current + 1, lines);
    int max = height - 1;
    if (max < 1) {
        res[strlen(res) - 1] = '\0';
        ta_free(text);
        return res;
    }
    int start = current - max / 2;
    start = start > 0 ? start : 0;
    start = start < lines - max ? start : lines - max;
    // A text shorter than the room starts at its first line.
    start = start > 0 ? start : 0;
    const char *p = text;
    for (int n = 0; n < start; n++)
        p = strchr(p, '\n') + 1;
    const char *end = p;
    for (int n = 0; n < max && *end; n++) {
        const char *nl = strchr(end, '\n');
        end = nl ? nl + 1 : end + strlen(end);
    }
    res = ta_talloc_strndup_append_buffer(res, p, (int)(end - p));
    size_t len = strlen(res);
    if (len && res[len - 1] == '\n')
        res[len - 1] = '\0';
    ta_free(text);
    return res;
}
