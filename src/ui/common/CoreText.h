// SPDX-License-Identifier: GPL-3.0-or-later
// Text from the Qt-free layers (UTF-8 in std::string) as the window shows it.
#pragma once

#include <string_view>

#include <QByteArray>
#include <QString>

#include "Text.h"

inline QString FromCore(std::string_view Text) {
    return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
}

// A name (entry, archive, folder) as messages show it: its control
// characters spelled out as \xHH, so that it stays on its line.
inline QString PrintableName(std::string_view Name) {
    return FromCore(Printable(Name));
}
inline QString PrintableName(const QString& Name) {
    const QByteArray utf8 = Name.toUtf8();
    return PrintableName(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

// "Name", as messages quote names, its control characters spelled out.
inline QString QuotedName(std::string_view Name) {
    return FromCore(Quoted(Name));
}
inline QString QuotedName(const QString& Name) {
    const QByteArray utf8 = Name.toUtf8();
    return QuotedName(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}
