// Resume and redirect files through their loader: the input becomes the
// resume file of a media file inside a temporary resume directory, is loaded
// as a resume file (the options it sets are undone afterwards), the playlist
// check looks for it, and it is deleted again. The player context is made
// once and never initialised, so option changes have no side effects, and
// included files are not read.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "fuzz_engine.h"
#include "options/m_config_frontend.h"
#include "player/core.h"
#include "player/playlist.h"
#include "player/resume.h"
#include "ta/ta.h"

namespace {

int skip_include(void *, char *, int) { return 1; }

struct Fixture {
    QVContext *ctx;
    char *media;
    char *conffile;
    playlist *pl;
};

Fixture *fixture()
{
    static Fixture *f = [] {
        static char dir[] = "/tmp/qov-fuzz-resume-XXXXXX";
        if (!mkdtemp(dir))
            abort();
        Fixture *res = new Fixture{};
        res->ctx = qv_create();
        m_config *config = res->ctx->option_config;
        config->includefunc = skip_include;
        m_config_set_option_cli(config, bstr0("watch-later-dir"), bstr0(dir), 0);
        m_config_backup_watch_later_opts(config);
        res->media = ta_xasprintf(nullptr, "%s/media/movie.mkv", dir);
        res->conffile = qv_get_playback_resume_config_filename(nullptr, res->ctx, res->media);
        res->pl = playlist_new(nullptr);
        playlist_append_file(res->pl, ta_xasprintf(res->pl, "%s/media", dir));
        playlist_append_file(res->pl, res->media);
        if (!res->conffile)
            abort();
        return res;
    }();
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536)
        return 0;
    Fixture *f = fixture();
    FILE *file = fopen(f->conffile, "wb");
    if (!file)
        return 0;
    fwrite(data, 1, size, file);
    fclose(file);
    m_config *config = f->ctx->option_config;
    m_config_set_option_cli(config, bstr0("resume-playback"), bstr0("yes"), 0);
    qv_load_playback_resume(f->ctx, f->media);
    m_config_restore_backups(config);
    qv_check_playlist_resume(f->ctx, f->pl);
    qv_delete_watch_later_conf(f->ctx, f->media);
    return 0;
}
