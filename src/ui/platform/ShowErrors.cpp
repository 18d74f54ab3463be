// SPDX-License-Identifier: GPL-3.0-or-later
#include "ShowErrors.h"

#include <new>
#include <stdexcept>

#include <QString>

#include "Platform.h"

// Runs the command and turns whatever it throws into an error message box. std::bad_alloc is
// caught first because it derives from std::exception, whose handler would otherwise take it.
void ShowingErrors(TPlatform& Platform, const std::function<void()>& Command) {
    try {
        Command();
    } catch (const std::bad_alloc&) {
        Platform.ShowMessage({QStringLiteral("Out of memory"), TMessageIcon::Error, {}});
    } catch (const std::exception& e) {
        Platform.ShowMessage({QString::fromUtf8(e.what()), TMessageIcon::Error, {}});
    } catch (...) {
        Platform.ShowMessage({QStringLiteral("Unexpected error"), TMessageIcon::Error, {}});
    }
}
