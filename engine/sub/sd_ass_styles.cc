// Default styles of a text subtitle track.
#include "sub/sd_ass_styles.h"

#include "options/options.h"
#include "options/path.h"
#include "sub/ass_qv.h"
#include "sub/sd_ass.h"
#include "ta/ta.h"

void qv_ass_add_default_styles(struct sd_instance *sd, ASS_Track *track)
{
    const struct qv_subtitle_opts *opts = sd->opts;
    bool overrides = sd_ass_override(sd) != 0;
    if (overrides && opts->ass_styles_file && opts->ass_styles_file[0]) {
        char *file = qv_get_user_path(nullptr, sd->global, opts->ass_styles_file);
        ass_read_styles(track, file, nullptr);
        ta_free(file);
    }
    if (track->n_styles == 0) {
        if (!track->PlayResY) {
            track->PlayResX = 384;
            track->PlayResY = 288;
        }
        track->Kerning = true;
        int sid = ass_alloc_style(track);
        track->default_style = sid;
        ASS_Style *style = &track->styles[sid];
        style->Name = strdup("Default");
        qv_ass_set_style(style, track->PlayResY, opts->sub_style);
    }
    if (overrides)
        ass_process_force_style(track);
}
