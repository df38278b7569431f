// Tells the user, once at the end of an export, why it failed: a message box owned by the host's
// window, as the editor's plug-ins do.
#pragma once
#include "common/text.h"

// Shows message (the caller's) in a modal message box owned by the window the calling thread has
// active, or by the foreground window when that one is the host's; waits until the user closes
// it. Returns nothing.
void ShowFailureNotice(const TextUnit* message);
