// The "mac" clipboard back end: plain text on the system's general
// pasteboard, and whether its contents changed since last asked.
#include <AppKit/NSPasteboard.hpp>

#include <new>

#include "player/clipboard.h"
#include "ta/ta.h"

namespace {

class Clipboard {
public:
    Clipboard() : changeCount(pasteboard()->changeCount()) {}

    NS::Pasteboard *pasteboard() { return NS::Pasteboard::generalPasteboard(); }
    int64_t changeCount;

    // The target is not consulted: the primary selection is the pasteboard.
    int get(const clipboard_access_params *params, clipboard_data *out, void *talloc_ctx)
    {
        if (params->type != CLIPBOARD_DATA_TEXT)
            return CLIPBOARD_FAILED;
        fillWithString(out, talloc_ctx);
        return CLIPBOARD_SUCCESS;
    }

    int set(const clipboard_access_params *params, const clipboard_data *data)
    {
        if (params->type != CLIPBOARD_DATA_TEXT || data->type != CLIPBOARD_DATA_TEXT || !data->text)
            return CLIPBOARD_FAILED;
        return setString(data->text) ? CLIPBOARD_SUCCESS : CLIPBOARD_FAILED;
    }

    bool changed()
    {
        int64_t now = pasteboard()->changeCount();
        if (now == changeCount)
            return false;
        changeCount = now;
        return true;
    }

private:
    void fillWithString(clipboard_data *out, void *talloc_ctx)
    {
        std::string text = pasteboard()->stringForType(NS::PasteboardTypeString).value_or("");
        out->type = CLIPBOARD_DATA_TEXT;
        out->text = ta_xstrdup(talloc_ctx, text.c_str());
    }

    // A write the pasteboard refuses is a failure, not a success.
    bool setString(const char *text)
    {
        pasteboard()->clearContents();
        return pasteboard()->setString(text, NS::PasteboardTypeString);
    }
};

struct clipboard_mac_priv {
    Clipboard *clipboard;
};

void destroy_priv(void *ptr) { delete ((clipboard_mac_priv *)ptr)->clipboard; }

int init(clipboard_ctx *cl, const clipboard_init_params *)
{
    clipboard_mac_priv *priv = (clipboard_mac_priv *)ta_zalloc_size(cl, sizeof(clipboard_mac_priv));
    if (!priv)
        abort();
    ta_set_destructor(priv, destroy_priv);
    priv->clipboard = new Clipboard();
    cl->priv = priv;
    return CLIPBOARD_SUCCESS;
}

Clipboard *of(clipboard_ctx *cl) { return ((clipboard_mac_priv *)cl->priv)->clipboard; }

bool data_changed(clipboard_ctx *cl) { return of(cl)->changed(); }

int get_data(clipboard_ctx *cl, const clipboard_access_params *params, clipboard_data *out, void *talloc_ctx)
{
    return of(cl)->get(params, out, talloc_ctx);
}

int set_data(clipboard_ctx *cl, const clipboard_access_params *params, const clipboard_data *data)
{
    return of(cl)->set(params, data);
}

}  // namespace

const clipboard_backend clipboard_backend_mac = {
    .name = "mac",
    .desc = "macOS clipboard",
    .init = init,
    .uninit = nullptr,
    .data_changed = data_changed,
    .get_data = get_data,
    .set_data = set_data,
};
