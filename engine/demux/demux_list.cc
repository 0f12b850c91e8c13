// The descriptor registry in probe order, the option help that lists it
// and the per-descriptor option groups.
#include "common/msg.h"
#include "demux/demux_internal.h"
#include "options/tables/rows.h"
#include "demux/demux_lavf.h"
#include "demux/demux_edl.h"
#include "demux/cue.h"
#include "demux/demux_playlist.h"
#include "demux/demux_mkv.h"

extern const struct demuxer_desc demuxer_desc_disc;
extern const struct demuxer_desc demuxer_desc_rawaudio;
extern const struct demuxer_desc demuxer_desc_rawvideo;
extern const struct demuxer_desc demuxer_desc_mf;

// Probe order: directory, disc, edl, cue, rawaudio, rawvideo, mkv, lavf,
// mf, playlist, null, qov. Each descriptor joins at its place as it is
// built.
const struct demuxer_desc *const demuxer_list[] = {
    &demuxer_desc_directory,
    &demuxer_desc_disc,
    &demuxer_desc_edl,
    &demuxer_desc_cue,
    &demuxer_desc_rawaudio,
    &demuxer_desc_rawvideo,
    &demuxer_desc_matroska,
    &demuxer_desc_lavf,
    &demuxer_desc_mf,
    &demuxer_desc_playlist,
    &demuxer_desc_null,
    &demuxer_desc_qov,
    nullptr,
};

int demuxer_help(struct qv_log *log)
{
    QV_INFO(log, "Available demuxers:\n");
    QV_INFO(log, " demuxer:   info:\n");
    for (int n = 0; demuxer_list[n]; n++)
        QV_INFO(log, "%10s  %s\n", demuxer_list[n]->name, demuxer_list[n]->desc);
    QV_INFO(log, "\n");
    return OPT_EXIT;
}

bool get_demux_sub_opts(int index, const struct m_sub_options **sub)
{
    int count = 0;
    while (demuxer_list[count])
        count++;
    if (index < 0 || index >= count)
        return false;
    *sub = demuxer_list[index]->options;
    return true;
}

// The help hook of the options "demuxer", "audio-demuxer" and "sub-demuxer".
int qv_demuxer_help(struct qv_log *log, const struct m_option *, bstr)
{
    return demuxer_help(log);
}
