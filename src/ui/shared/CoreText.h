// Text from the Qt-free layers (UTF-8 in std::string) as the window shows it.
#pragma once

#include <string_view>

#include <QString>

inline QString FromCore(std::string_view Text) {
    return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
}
