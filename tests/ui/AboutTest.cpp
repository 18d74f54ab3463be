// SPDX-License-Identifier: GPL-3.0-or-later
// The About dialog: its texts and the two links.
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include "Links.h"
#include "UiFixtures.h"

using namespace uitest;

// Checks the About dialog that the window fixture holds in about: its fixed layout and texts, the
// two links, and opening it from the menu action. Each test builds its own TWindow, so the opened
// addresses and modal dialogs recorded in its platform object start empty. The link test runs once
// per row of its _data function, while the colour test sends hover events straight to the labels.
class TestAbout : public QObject {
    Q_OBJECT

  private slots:
    void texts();
    void linksOpenTheirAddresses_data();
    void linksOpenTheirAddresses();
    void linkColours();
    void shownFromTheMenuAndClosedByOk();
};

void TestAbout::texts() {
    TWindow w;
    AboutDialog& f = *w.about;
    QCOMPARE(f.windowTitle(), QStringLiteral("About"));
    // No minimize or maximize button: only the close box.
    QVERIFY(f.windowFlags() & Qt::WindowCloseButtonHint);
    QVERIFY(!(f.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QCOMPARE(f.size(), QSize(304, 173));
    // Equal minimum and maximum sizes mean the user cannot resize the dialog, which the fixed
    // label positions below rely on.
    QCOMPARE(f.minimumSize(), f.maximumSize());
    QCOMPARE(f.nameLabel->text(), QStringLiteral("Pelkran by Vostrel"));
    QCOMPARE(f.nameLabel->geometry(), QRect(56, 21, 200, 16));
    QCOMPARE(f.nameLabel->font().pixelSize(), 13);
    QCOMPARE(f.versionLabel->text(), QStringLiteral("version 1.0"));
    QCOMPARE(f.versionLabel->pos(), QPoint(115, 43));
    QCOMPARE(f.homePageLink->text(), kHomePageUrl);
    QCOMPARE(f.homePageLink->pos(), QPoint(100, 80));
    QCOMPARE(f.communityLink->text(), kCommunityUrl);
    QCOMPARE(f.communityLink->pos(), QPoint(100, 99));
    QCOMPARE(f.homePageLink->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(f.communityLink->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(f.okButton->text(), QStringLiteral("OK"));
    QCOMPARE(f.okButton->geometry(), QRect(104, 128, 86, 25));
}

void TestAbout::linksOpenTheirAddresses_data() {
    QTest::addColumn<bool>("community");
    QTest::newRow("home page") << false;
    QTest::newRow("community site") << true;
}

void TestAbout::linksOpenTheirAddresses() {
    QFETCH(bool, community);
    TWindow w;
    w.about->show();
    // The click needs a window that is really on screen, so the test waits for exposure first.
    QVERIFY(QTest::qWaitForWindowExposed(w.about));
    QLabel* link = community ? w.about->communityLink : w.about->homePageLink;
    QTest::mouseClick(link, Qt::LeftButton);
    // Comparing the whole list shows that the right address was opened and that it was opened
    // once.
    QCOMPARE(w.platform.OpenedUrls, QStringList{community ? kCommunityUrl : kHomePageUrl});
    QVERIFY(w.platform.OpenedDocuments.isEmpty());
    // A right click opens nothing.
    QTest::mouseClick(link, Qt::RightButton);
    QCOMPARE(w.platform.OpenedUrls.size(), 1);
}

void TestAbout::linkColours() {
    TWindow w;
    for (QLabel* link : {w.about->homePageLink, w.about->communityLink}) {
        const QColor start = link->palette().color(QPalette::WindowText);
        QCOMPARE(start, w.about->palette().color(QPalette::WindowText));
        QMouseEvent move(QEvent::MouseMove, QPointF(3, 3), link->mapToGlobal(QPointF(3, 3)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        // sendEvent delivers the event before it returns, so the palette can be checked at once.
        // The event carries no button, which makes it a plain hover.
        QApplication::sendEvent(link, &move);
        QCOMPARE(link->palette().color(QPalette::WindowText), QColor(Qt::blue));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(link, &leave);
        QCOMPARE(link->palette().color(QPalette::WindowText), QColor(Qt::black));
    }
}

void TestAbout::shownFromTheMenuAndClosedByOk() {
    TWindow w;
    bool closedByOk = false;
    // Set before the action is triggered, because the dialog is answered while trigger() is still
    // running. A failed QCOMPARE in here leaves only the lambda, and closedByOk then stays false
    // for the check at the end.
    w.platform.OnModal = [&](QDialog* dialog) {
        QCOMPARE(dialog, static_cast<QDialog*>(w.about));
        w.about->okButton->click();
        closedByOk = !dialog->isVisible();
    };
    w.main->aboutAction->trigger();
    QCOMPARE(w.platform.ModalDialogs, 1);
    QVERIFY(closedByOk);
}

QTEST_MAIN(TestAbout)
#include "AboutTest.moc"
