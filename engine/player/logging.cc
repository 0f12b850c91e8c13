// Logging set-up of a player and the terminal, which one player per process
// owns.
#include <pthread.h>

#include "common/encode.h"
#include "common/global.h"
#include "common/msg.h"
#include "options/options.h"
#include "osdep/terminal.h"
#include "player/core.h"
#include "player/version.h"

static pthread_mutex_t terminal_owner_lock = PTHREAD_MUTEX_INITIALIZER;
static QVContext *terminal_owner;
static bool terminal_input_started;

void qv_update_logging(QVContext *qvctx, bool preinit)
{
    bool had_log_file = qv_msg_has_log_file(qvctx->global);
    qv_msg_update_msglevels(qvctx->global, qvctx->opts);

    pthread_mutex_lock(&terminal_owner_lock);
    if (qvctx->opts->use_terminal && !terminal_owner) {
        terminal_owner = qvctx;
        terminal_init();
    } else if (!qvctx->opts->use_terminal && terminal_owner == qvctx) {
        terminal_uninit();
        terminal_owner = nullptr;
        terminal_input_started = false;
    }
    bool owner = terminal_owner == qvctx;
    if (owner && !preinit && qvctx->opts->consolecontrols && !terminal_input_started) {
        terminal_setup_getch(qvctx->input);
        terminal_input_started = true;
    }
    pthread_mutex_unlock(&terminal_owner_lock);
    if (owner)
        encoder_update_log(qvctx->global);

    if (qv_msg_has_log_file(qvctx->global) && !had_log_file)
        qv_print_version(qvctx->log, false);
}

void qv_release_terminal(QVContext *qvctx)
{
    pthread_mutex_lock(&terminal_owner_lock);
    if (terminal_owner == qvctx) {
        terminal_uninit();
        terminal_owner = nullptr;
        terminal_input_started = false;
    }
    pthread_mutex_unlock(&terminal_owner_lock);
}
