// The engine as a stand-alone program: create, initialise from the command
// line, play, and turn the outcome into the exit code.
#include "common/msg.h"
#include "player/core.h"

static int exit_code(QVContext *qvctx, int init_result, const char **reason)
{
    *reason = nullptr;
    if (init_result < 0) {
        *reason = "Fatal error";
        return 1;
    }
    if (init_result > 0)
        return 0;
    int played = qvctx->files_played, with_error = qvctx->files_with_error, failed = qvctx->files_failed;
    int code = 0;
    if (qvctx->stop_play == STOP_REASON_QUIT) {
        *reason = "Quit";
    } else if (played > 0 && (with_error > 0 || failed > 0)) {
        *reason = "Some errors happened";
        code = 3;
    } else if (played > 0) {
        *reason = "End of file";
    } else if (failed > 0 && with_error == 0) {
        *reason = "Errors when loading file";
        code = 2;
    } else if (with_error > 0) {
        *reason = "Interrupted by error";
        code = 2;
    } else {
        *reason = "No files played";
    }
    return code;
}

extern "C" int qov_main(int argc, char *argv[])
{
    (void)argc;
    QVContext *qvctx = qv_create();
    if (!qvctx)
        return 1;
    qvctx->command_line_mode = true;
    char **args = argv && argv[0] ? argv + 1 : nullptr;
    int r = qv_initialize(qvctx, args);
    if (r == 0)
        qv_play_files(qvctx);
    const char *reason;
    int code = exit_code(qvctx, r, &reason);
    if (reason)
        QV_INFO(qvctx->log, "Exiting... (%s)\n", reason);
    if (qvctx->quit_exit_code_set)
        code = qvctx->quit_exit_code;
    qv_destroy(qvctx);
    return code;
}
