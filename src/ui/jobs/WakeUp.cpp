// SPDX-License-Identifier: GPL-3.0-or-later
#include "WakeUp.h"

// Handler runs from the event loop, never inside Wake itself.
TWakeUp::TWakeUp(std::function<void()> Handler) : handler_(std::move(Handler)) {
    connect(this, &TWakeUp::Woken, this, [this] { handler_(); }, Qt::QueuedConnection);
}
