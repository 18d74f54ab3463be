// The About dialog: its texts and the two links.
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include "Links.h"
#include "UiFixtures.h"

using namespace uitest;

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
    TAboutFrm& f = *w.about;
    QCOMPARE(f.windowTitle(), QStringLiteral("About"));
    QCOMPARE(f.size(), QSize(304, 173));
    QCOMPARE(f.minimumSize(), f.maximumSize());
    QCOMPARE(f.Label1->text(), QStringLiteral("Pelkran by Vostrel"));
    QCOMPARE(f.Label1->geometry(), QRect(56, 21, 200, 16));
    QCOMPARE(f.Label1->font().pixelSize(), 13);
    QCOMPARE(f.Label2->text(), QStringLiteral("version 1.0"));
    QCOMPARE(f.Label2->pos(), QPoint(115, 43));
    QCOMPARE(f.Label3->text(), kHomePageUrl);
    QCOMPARE(f.Label3->pos(), QPoint(100, 80));
    QCOMPARE(f.Label4->text(), kCommunityUrl);
    QCOMPARE(f.Label4->pos(), QPoint(100, 99));
    QCOMPARE(f.Label3->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(f.Label4->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(f.Button1->text(), QStringLiteral("OK"));
    QCOMPARE(f.Button1->geometry(), QRect(104, 128, 86, 25));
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
    QVERIFY(QTest::qWaitForWindowExposed(w.about));
    QLabel* link = community ? w.about->Label4 : w.about->Label3;
    QTest::mouseClick(link, Qt::LeftButton);
    QCOMPARE(w.platform.OpenedUrls, QStringList{community ? kCommunityUrl : kHomePageUrl});
    QVERIFY(w.platform.OpenedDocuments.isEmpty());
    // A right click opens nothing.
    QTest::mouseClick(link, Qt::RightButton);
    QCOMPARE(w.platform.OpenedUrls.size(), 1);
}

void TestAbout::linkColours() {
    TWindow w;
    for (QLabel* link : {w.about->Label3, w.about->Label4}) {
        const QColor start = link->palette().color(QPalette::WindowText);
        QCOMPARE(start, w.about->palette().color(QPalette::WindowText));
        QMouseEvent move(QEvent::MouseMove, QPointF(3, 3), link->mapToGlobal(QPointF(3, 3)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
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
    w.platform.OnModal = [&](QDialog* dialog) {
        QCOMPARE(dialog, static_cast<QDialog*>(w.about));
        w.about->Button1->click();
        closedByOk = !dialog->isVisible();
    };
    w.form->About1->trigger();
    QCOMPARE(w.platform.ModalDialogs, 1);
    QVERIFY(closedByOk);
}

QTEST_MAIN(TestAbout)
#include "AboutTest.moc"
