// SPDX-License-Identifier: GPL-3.0-or-later
// What the windows show while the program waits for a call that blocks the event loop (a
// database login, say): every window painted as it stands, under the busy cursor.
#pragma once

namespace WaitIndicator
{
// Paints every visible window now, so that a box closed just before leaves no unpainted hole,
// and shows the busy cursor until the matching End.
void Begin();
void End();
} // namespace WaitIndicator
