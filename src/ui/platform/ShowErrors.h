// SPDX-License-Identifier: GPL-3.0-or-later
// Commands run through here so that nothing they throw reaches Qt's event
// loop: the message goes to a message box and the window stays usable.
#pragma once

#include <functional>

class TPlatform;

void ShowingErrors(TPlatform& Platform, const std::function<void()>& Command);
