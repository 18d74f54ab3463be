// SPDX-License-Identifier: GPL-3.0-or-later
#include "MessageText.h"

#include <QFontMetrics>
#include <QStringList>

namespace {

// The lines a box Width wide needs for Line, wrapped at spaces.
int WrappedLines(const QString& Line, const QFontMetrics& Metrics, int Width) {
    // Starting at one makes an empty line count as a line.
    int lines = 1;
    int used = 0;
    const int space = Metrics.horizontalAdvance(u' ');
    for (const QString& word : Line.split(u' ')) {
        const int advance = Metrics.horizontalAdvance(word);
        // With Width 100, a space of 5 and words of 60, 30 and 20, the first two use 95 and the
        // third starts line two. The test for used > 0 keeps an overlong first word from leaving
        // an empty line before it.
        if (used > 0 && used + space + advance > Width) {
            ++lines;
            used = advance;
        } else {
            used += (used > 0 ? space : 0) + advance;
        }
    }
    return lines;
}

// The words of Line that fit in Lines lines together with an ellipsis.
QString Truncated(const QString& Line, const QFontMetrics& Metrics, int Width, int Lines) {
    QString part;
    for (const QString& word : Line.split(u' ')) {
        const QString next = part.isEmpty() ? word : part + u' ' + word;
        // The ellipsis is measured with each attempt because it will follow the last word kept. A
        // single word counts as one line, so the first is kept whenever Lines is at least one.
        if (WrappedLines(next + u'\u2026', Metrics, Width) > Lines) break;
        part = next;
    }
    return part + u'\u2026';
}

} // namespace

TFittedMessage FitMessage(const QString& Text, const QString& Details, const QFontMetrics& Metrics,
                          int Width, int MaxLines) {
    bool shortened = false;
    QStringList shown;
    int used = 0;
    for (const QString& line : Text.split(u'\n')) {
        QStringList words = line.split(u' ');
        for (QString& word : words) {
            if (Metrics.horizontalAdvance(word) <= Width) continue;
            word = Metrics.elidedText(word, Qt::ElideMiddle, Width);
            shortened = true;
        }
        QString fitted = words.join(u' ');
        // Counted after the shortening, since WrappedLines relies on words no wider than the box.
        const int needed = WrappedLines(fitted, Metrics, Width);
        // With MaxLines 4 and 3 used, a line needing 2 is cut to the one left. With all 4 used,
        // the last line shown takes the ellipsis within the lines it already has, so the total
        // does not grow.
        if (used + needed > MaxLines) {
            // What still fits of this line, then an ellipsis; the rest goes.
            if (used < MaxLines)
                shown << Truncated(fitted, Metrics, Width, MaxLines - used);
            else if (!shown.isEmpty())
                shown.last() = Truncated(shown.last(), Metrics, Width,
                                         WrappedLines(shown.last(), Metrics, Width));
            shortened = true;
            break;
        }
        used += needed;
        shown << fitted;
    }
    TFittedMessage fitted{shown.join(u'\n'), Details};
    if (shortened)
        fitted.Details = Details.isEmpty() ? Text : Text + QStringLiteral("\n\n") + Details;
    return fitted;
}
