// The per-user directory for state that several processes share (surface ids,
// name servers, simulated servers): $QRB_RUNTIME_DIR if set, else
// $XDG_RUNTIME_DIR/qrb, else /tmp/qrb-<uid>. Created 0700 on first use and
// refused (NULL) when it belongs to another user or others may write to it.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

__attribute__((visibility("default"))) const char* qrb_runtime_dir(void);

#ifdef __cplusplus
}
#endif
