// SPDX-License-Identifier: GPL-3.0-or-later
// The web addresses the program shows and opens.
#pragma once

#include <QString>

// The maker's home page.
inline const QString kHomePageUrl = QStringLiteral("https://pelkran.example.org/");
// The community site.
inline const QString kCommunityUrl = QStringLiteral("https://forum.pelkran.example.org/");
