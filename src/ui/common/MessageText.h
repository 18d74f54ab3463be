// SPDX-License-Identifier: GPL-3.0-or-later
// Fitting a message into a box of sane size: names too wide for the box
// (paths, mostly) are shortened in the middle, text beyond a few lines is
// cut, and whatever was shortened or cut stays whole in the details.
#pragma once

#include <QString>

class QFontMetrics;

struct TFittedMessage {
    QString Text;
    QString Details;
};

// Text as a box Width pixels wide shows it in at most MaxLines lines,
// wrapping at spaces; Details are kept and, when anything was shortened,
// preceded by the whole text.
TFittedMessage FitMessage(const QString& Text, const QString& Details, const QFontMetrics& Metrics,
                          int Width, int MaxLines);
