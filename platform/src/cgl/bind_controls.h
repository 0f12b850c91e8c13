// The bind mode, forced failures and counters behind <sim/cgl.h>.
#pragma once
#include <sim/cgl.h>

namespace qrb::cgl {

qrb_cgl_bind_mode BindMode();
// True (and one fewer left) while a forced failure is pending.
bool TakeBindFailure();
void CountImport();
void CountCopy();
void CountDraw();
// The driver refused an import: automatic binds copy from then on.
void NoteImportRefused();
bool DriverRefusedImport();

}  // namespace qrb::cgl
