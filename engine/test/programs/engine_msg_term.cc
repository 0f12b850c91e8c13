// Logs a scripted sequence of messages to its terminal.
//
// Arguments, in order: "color", "module", "verbose", "stderr", "really-quiet"
// set logging options; "apply" applies them; "log=NAME" logs through a new
// child handle of the current one ("top" goes back to the top handle); "LEVEL:TEXT" logs TEXT (with the escapes
// \n newline, \e ESC, \m the clip marker); "flush" and "clear" end the status
// line; "title=TEXT" sets the terminal title.
#include <string.h>

#include <string>

#include "common/global.h"
#include "common/msg.h"
#include "options/options.h"
#include "osdep/terminal.h"
#include "osdep/timer.h"
#include "ta/ta.h"

static std::string unescape(const char *s)
{
    std::string r;
    for (; *s; s++) {
        if (s[0] == '\\' && s[1]) {
            s++;
            if (*s == 'n')
                r += '\n';
            else if (*s == 'e')
                r += '\033';
            else if (*s == 'm')
                r += QV_TERM_CLIP_MARKER;
            else
                r += *s;
        } else {
            r += *s;
        }
    }
    return r;
}

int main(int argc, char **argv)
{
    qv_time_init();
    qov_global global = {};
    qv_msg_init(&global);
    terminal_init();
    QVOpts opts = {};
    opts.use_terminal = true;
    qv_log *log = global.log;
    void *ctx = ta_xnew_context(nullptr);

    for (int n = 1; n < argc; n++) {
        const char *a = argv[n];
        const char *colon = strchr(a, ':');
        if (strcmp(a, "color") == 0) {
            opts.msg_color = true;
        } else if (strcmp(a, "module") == 0) {
            opts.msg_module = true;
        } else if (strcmp(a, "verbose") == 0) {
            opts.verbose++;
        } else if (strcmp(a, "really-quiet") == 0) {
            opts.msg_really_quiet = true;
        } else if (strcmp(a, "stderr") == 0) {
            qv_msg_force_stderr(&global, true);
        } else if (strcmp(a, "apply") == 0) {
            qv_msg_update_msglevels(&global, &opts);
        } else if (strncmp(a, "log=", 4) == 0) {
            log = qv_log_new(ctx, log, a + 4);
        } else if (strcmp(a, "top") == 0) {
            log = global.log;
        } else if (strcmp(a, "flush") == 0 || strcmp(a, "clear") == 0) {
            qv_msg_flush_status_line(log, strcmp(a, "clear") == 0);
        } else if (strncmp(a, "title=", 6) == 0) {
            qv_msg_set_term_title(log, a + 6);
        } else if (colon) {
            std::string level(a, colon - a);
            qv_msg(log, qv_msg_find_level(level.c_str()), "%s", unescape(colon + 1).c_str());
        } else {
            return 2;
        }
    }

    ta_free(ctx);
    qv_msg_uninit(&global);
    terminal_uninit();
    return 0;
}
