// SPDX-License-Identifier: GPL-3.0-or-later
#include "AboutDialog.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include "Artwork.h"
#include "Links.h"
#include "Platform.h"

namespace {

// QWidget::palette() returns a read-only reference, so the change is made on a copy and set back;
// the label's other colours stay as they were.
void SetTextColour(QLabel* Label, const QColor& Colour) {
    QPalette palette = Label->palette();
    palette.setColor(QPalette::WindowText, Colour);
    Label->setPalette(palette);
}

} // namespace

// CustomizeWindowHint drops the default title bar buttons, leaving the title and the close button
// named here. No layout is used: each child sits at fixed coordinates in the fixed 304 x 173 area.
AboutDialog::AboutDialog(TPlatform& Platform, QWidget* Owner)
    : QDialog(Owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint), platform_(Platform) {
    setObjectName(QStringLiteral("AboutDialog"));
    setWindowTitle(QStringLiteral("About"));
    setFont(FormFont(11));
    setFixedSize(304, 173);

    nameLabel = new QLabel(QStringLiteral("Pelkran by Vostrel"), this);
    nameLabel->setFont(FormFont(13));
    nameLabel->setGeometry(56, 21, 200, 16);
    versionLabel = new QLabel(QStringLiteral("version " PELKRAN_VERSION), this);
    versionLabel->move(115, 43);
    versionLabel->adjustSize();
    homePageLink = new QLabel(kHomePageUrl, this);
    homePageLink->move(100, 80);
    communityLink = new QLabel(kCommunityUrl, this);
    communityLink->move(100, 99);
    for (QLabel* link : {homePageLink, communityLink}) {
        link->adjustSize();
        link->setCursor(Qt::PointingHandCursor);
        // Without tracking, moves arrive only while a button is held, and a link would not turn
        // blue under a hovering pointer.
        link->setMouseTracking(true);
        link->installEventFilter(this);
    }
    okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setGeometry(104, 128, 86, 25);
    connect(okButton, &QPushButton::clicked, this, &AboutDialog::accept);
}

void AboutDialog::openHomePage() { platform_.OpenUrl(kHomePageUrl); }

void AboutDialog::openCommunitySite() { platform_.OpenUrl(kCommunityUrl); }

void AboutDialog::highlightLink(QLabel* Sender) { SetTextColour(Sender, Qt::blue); }

void AboutDialog::unhighlightLink(QLabel* Sender) { SetTextColour(Sender, Qt::black); }

// Handles the pointer for both links, then passes the event on, so nothing is swallowed here. The
// cast gives null for an object that is no label, which matches neither link.
bool AboutDialog::eventFilter(QObject* Watched, QEvent* Event) {
    auto* link = qobject_cast<QLabel*>(Watched);
    if (link != homePageLink && link != communityLink) return QDialog::eventFilter(Watched, Event);
    switch (Event->type()) {
    case QEvent::MouseMove:
        highlightLink(link);
        break;
    case QEvent::Leave:
        unhighlightLink(link);
        break;
    case QEvent::MouseButtonRelease:
        // A pressed widget keeps receiving the mouse until the release, even when the pointer has
        // left it. Testing the position lets the user cancel a click by dragging off the link.
        if (static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton &&
            link->rect().contains(static_cast<QMouseEvent*>(Event)->position().toPoint())) {
            if (link == homePageLink)
                openHomePage();
            else
                openCommunitySite();
        }
        break;
    default:
        break;
    }
    return QDialog::eventFilter(Watched, Event);
}
