// What layers tell the current transaction.
#pragma once

namespace CA::detail {

// An animation added inside the current transaction ends at `mediaTime`.
void NoteAnimationEnd(double mediaTime);

}  // namespace CA::detail
