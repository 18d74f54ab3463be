// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own pictures, drawn in code so that they look the same on
// every desktop: the program icon and the eight menu pictures; and the
// windows' font.
#pragma once

#include <QFont>
#include <QIcon>
#include <QList>

// The program icon; the same drawing as src/app/pelkran.svg.
QIcon ProgramIcon();

// Menu pictures by index: 0 open, 1 close, 2 exit, 3 extract, 4 extract with
// subfolders, 5 open file, 6 save as, 7 new archive. 16 x 16, 32-bit colour.
QList<QIcon> MenuPictures();

// The windows' font at the given pixel height.
QFont FormFont(int PixelSize);
