// The complex filter graph ("lavfi-complex") of the playing file.
#include "common/msg.h"
#include "options/options.h"
#include "player/play.h"

// Building the graph from the option text is not part of the engine yet: a
// set option fails the file with a clear message rather than playing it
// without the graph.
int reinit_complex_filters(QVContext *qvctx, bool force_uninit)
{
    const char *text = qvctx->opts->lavfi_complex;
    if (force_uninit || !text || !text[0])
        return 0;
    QV_ERR(qvctx->log, "lavfi-complex is not available in this build.\n");
    return -1;
}
