// SPDX-License-Identifier: GPL-3.0-or-later
#include "StatusPanel.h"

#include <QPainter>
#include <QStyle>

// Holds one line of text and paints it shortened in the middle to the panel's current width. The
// shortening is worked out afresh at paint time, so a resize needs no handling of its own; the
// constructor's textChanged goes out before anyone can connect.
TStatusPanel::TStatusPanel(const QString& Text, QWidget* Parent) : QWidget(Parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setText(Text);
}

void TStatusPanel::setText(const QString& Text) {
    text_ = Text;
    setToolTip(Text);
    update();
    emit textChanged(Text);
}

QString TStatusPanel::shownText() const {
    return fontMetrics().elidedText(text_, Qt::ElideMiddle, contentsRect().width());
}

QSize TStatusPanel::sizeHint() const {
    return {200, fontMetrics().height()};
}

// Zero width lets the window shrink below the text's length.
QSize TStatusPanel::minimumSizeHint() const {
    return {0, fontMetrics().height()};
}

void TStatusPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), Qt::AlignLeft | Qt::AlignVCenter, palette(),
                          isEnabled(), shownText(), QPalette::WindowText);
}
