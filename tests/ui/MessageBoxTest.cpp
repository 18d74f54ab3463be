// SPDX-License-Identifier: GPL-3.0-or-later
// Message boxes: long texts fitted into a box of sane size with the whole
// text kept in the details, the icon that goes with the kind of message,
// and the buttons of the box asking to replace a file.
#include <QApplication>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "MessageText.h"
#include "QtPlatform.h"

namespace {

// Tests FitMessage by itself, then the real modal boxes of TQtPlatform. ShowMessage and AskReplace
// return once their box is closed, so each modal test first queues a zero-delay timer; its lambda
// runs in the box's own event loop, finds the box through activeModalWidget(), reads it and closes
// it. Captured locals carry what was seen back to the checks after the call. The rows of each test
// come from its _data() function, with most enum values passed as int for plain comparison.
QString LongPath() {
    // 11 + 60 + 1 + 60 + 1 + 60 + 8 = 201 characters without a single space, so wrapping at spaces
    // can't make it narrower.
    return "/home/user/" + QString(60, u'a') + "/" + QString(60, u'b') + "/" + QString(60, u'c') +
           "/end.nif";
}

// The breaks stand between the lines, with none after the last: a count of 40 gives 40 lines and
// 39 breaks.
QString ManyLines(int count) {
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines << QStringLiteral("Can't create file \"f%1.txt\"").arg(i);
    return lines.join(u'\n');
}

} // namespace

// Lets the enum be stored in a QVariant, as the test table needs for its icon column; the macro
// has to stand outside any namespace.
Q_DECLARE_METATYPE(TMessageIcon)

class TestMessageBox : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test pairs a slot with its table by the _data suffix, so the two must be renamed
    // together.
    void fitting_data();
    void fitting();
    void shownBoxes_data();
    void shownBoxes();
    void replaceQuestion_data();
    void replaceQuestion();
};

// The shortened column chooses which half of fitting() judges the row: text unchanged, or text cut
// and wrapped.
void TestMessageBox::fitting_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("details");
    QTest::addColumn<bool>("shortened");
    QTest::newRow("short") << "Complete"
                           << "" << false;
    QTest::newRow("short, with details") << "Complete with errors"
                                         << "a: data error" << false;
    QTest::newRow("a path wider than the box") << "Can't create file \"" + LongPath() + "\""
                                               << "" << true;
    // Has details of its own, so the expected result is the path, a blank line, then "more".
    QTest::newRow("a path, with details") << LongPath() << "more" << true;
    QTest::newRow("too many lines") << ManyLines(40) << "" << true;
    // One line of 200 × 15 + 199 = 3199 characters with no line break: it is too long through
    // wrapping alone, unlike the row above.
    QTest::newRow("a paragraph too long")
        << QStringList(200, QStringLiteral("words that wrap")).join(u' ') << "" << true;
}

void TestMessageBox::fitting() {
    QFETCH(QString, text);
    QFETCH(QString, details);
    QFETCH(bool, shortened);
    const QFontMetrics metrics(QApplication::font());
    const int width = 300;
    const int maxLines = 12;
    const TFittedMessage fitted = FitMessage(text, details, metrics, width, maxLines);
    if (!shortened) {
        QCOMPARE(fitted.Text, text);
        QCOMPARE(fitted.Details, details);
        return;
    }
    QVERIFY(fitted.Text != text);
    QVERIFY(fitted.Text.contains(u'\u2026'));
    // Nothing is lost: the whole text leads the details.
    QCOMPARE(fitted.Details, details.isEmpty() ? text : text + "\n\n" + details);
    // No word is wider than the box, and the lines, wrapped, fit in the box.
    int lines = 0;
    // Wraps the text again, greedily at spaces, to count the lines it takes. With words of 120
    // pixels and a space of 4, two words use 244 of the 300; a third would need 368, so it starts
    // a second line with used = 120.
    for (const QString& line : fitted.Text.split(u'\n')) {
        int used = 0;
        // Counted before looking at the words, so an empty line takes up a line too.
        ++lines;
        for (const QString& word : line.split(u' ')) {
            const int advance = metrics.horizontalAdvance(word);
            QVERIFY2(advance <= width, qPrintable(word));
            // The used > 0 condition keeps the first word from opening a second line.
            if (used > 0 && used + metrics.horizontalAdvance(u' ') + advance > width) {
                ++lines;
                used = advance;
            } else {
                used += (used > 0 ? metrics.horizontalAdvance(u' ') : 0) + advance;
            }
        }
    }
    QVERIFY2(lines <= maxLines, qPrintable(QString::number(lines)));
    // A shortened path keeps its start and its end.
    if (text.contains(LongPath())) {
        QVERIFY(fitted.Text.contains(QStringLiteral("/home/user/")));
        QVERIFY(fitted.Text.contains(QStringLiteral("/end.nif")));
    }
}

void TestMessageBox::shownBoxes_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<TMessageIcon>("icon");
    QTest::addColumn<int>("boxIcon");
    QTest::addColumn<bool>("withDetails");
    QTest::newRow("complete: no icon, title not cut")
        << "Complete" << TMessageIcon::None << int(QMessageBox::NoIcon) << false;
    QTest::newRow("warning") << "Output directory must exists!" << TMessageIcon::Warning
                             << int(QMessageBox::Warning) << false;
    QTest::newRow("error with a long path")
        << "Can't create file \"" + LongPath() + "\"" << TMessageIcon::Error
        << int(QMessageBox::Critical) << true;
    QTest::newRow("error of many lines")
        << ManyLines(60) << TMessageIcon::Error << int(QMessageBox::Critical) << true;
}

void TestMessageBox::shownBoxes() {
    QFETCH(QString, text);
    QFETCH(TMessageIcon, icon);
    QFETCH(int, boxIcon);
    QFETCH(bool, withDetails);
    TQtPlatform platform;
    bool seen = false;
    // Must be queued before ShowMessage, which doesn't return until the box is closed.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        seen = true;
        // Settles the box's size before its height and width are measured.
        box->adjustSize();
        const QRect screen = box->screen()->availableGeometry();
        QCOMPARE(int(box->icon()), boxIcon);
        QCOMPARE(box->detailedText().isEmpty(), !withDetails);
        // The message is passed without details, so what stands here can only be the full text
        // moved there by the shortening.
        if (withDetails) QCOMPARE(box->detailedText(), text);
        // On screen whole, OK button included, and no wider than needed.
        QVERIFY2(box->height() <= screen.height() / 2, qPrintable(QString::number(box->height())));
        QVERIFY2(box->width() <= screen.width() * 3 / 4, qPrintable(QString::number(box->width())));
        // Wide enough for the title beside the window manager's buttons.
        QVERIFY(box->width() >= box->fontMetrics().horizontalAdvance(box->windowTitle()) + 160);
        // Ends the modal loop, letting ShowMessage return.
        box->accept();
    });
    platform.ShowMessage({text, icon, {}});
    // Without this the test would pass even if no box had appeared, since the checks above live in
    // the lambda.
    QVERIFY(seen);
}

void TestMessageBox::replaceQuestion_data() {
    QTest::addColumn<QString>("button"); // "" for Escape
    QTest::addColumn<int>("answer");
    QTest::newRow("Replace") << "Replace" << int(TReplaceAnswer::Replace);
    QTest::newRow("Skip") << "Skip" << int(TReplaceAnswer::Skip);
    QTest::newRow("Replace all") << "Replace all" << int(TReplaceAnswer::ReplaceAll);
    QTest::newRow("Skip all") << "Skip all" << int(TReplaceAnswer::SkipAll);
    QTest::newRow("Stop") << "Stop" << int(TReplaceAnswer::Stop);
    QTest::newRow("Escape stops") << "" << int(TReplaceAnswer::Stop);
}

void TestMessageBox::replaceQuestion() {
    QFETCH(QString, button);
    QFETCH(int, answer);
    TQtPlatform platform;
    QStringList captions;
    QString text;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        text = box->text();
        QPushButton* chosen = nullptr;
        // The captions are gathered before a button is pressed, while the box is still open.
        for (QAbstractButton* b : box->buttons()) {
            captions << b->text();
            if (b->text() == button) chosen = qobject_cast<QPushButton*>(b);
        }
        // An empty name stands for the Escape key. A name that matches no button rejects the box,
        // so the test ends in a failed comparison instead of waiting forever.
        if (button.isEmpty())
            QTest::keyClick(box, Qt::Key_Escape);
        else if (chosen)
            chosen->click();
        else
            box->reject();
    });
    const TReplaceAnswer got =
        platform.AskReplace({QStringLiteral("File \"/out/a.txt\" is there already.\nReplace it?"),
                             TMessageIcon::Warning,
                             {}});
    // The order of buttons in a message box depends on the platform's style, so the captions are
    // compared sorted.
    captions.sort();
    QCOMPARE(captions, QStringList({"Replace", "Replace all", "Skip", "Skip all", "Stop"}));
    QVERIFY(text.contains(QStringLiteral("/out/a.txt")));
    QCOMPARE(int(got), answer);
}

QTEST_MAIN(TestMessageBox)
#include "MessageBoxTest.moc"
