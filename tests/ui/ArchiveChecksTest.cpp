// SPDX-License-Identifier: GPL-3.0-or-later
// The archive window's checks: File > Verify runs in the job dialog and
// lists the damaged entry in a table (a sound archive gets a box saying
// so); File > Compare with archive... lists every path with its status,
// each status behind a filter, and a changed text, texture or binary file
// opens in the compare view with its two versions.
#include <QCheckBox>
#include <QLabel>
#include <QTableWidget>
#include <QTest>

#include "ArchiveChecks.h"
#include "BsaWriter.h"
#include "CompareView.h"
#include "Dds.h"
#include "UiFixtures.h"

using namespace uitest;

namespace {

// Builds small archives whose entries are damaged, sound, changed, added or removed, then drives
// the window's verify and compare actions on them. The platform object's OnModal handler stands in
// for the user: it waits for the job dialog to hide and, in the damaged case, reads the result
// dialog that follows. Expected values are collected inside the handler and compared after the
// action returns. The compare test goes on to the table of differences, its filters and the view
// that shows two versions side by side.
std::string Texture(std::uint8_t Red) {
    std::uint8_t header[kDdsMaxHeaderSize];
    const std::size_t n = BuildDdsHeader({4, 4, 1, 28, false}, header); // R8G8B8A8_UNORM
    std::string file(reinterpret_cast<const char*>(header), n);
    // Sixteen pixels of four bytes put 64 bytes after the header. Only the red byte depends on the
    // argument, so Texture(200) and Texture(210) have the same size and differ in colour alone.
    for (int p = 0; p < 16; ++p)
        file += std::string{char(Red), char(100), char(50), char(255)};
    return file;
}

// A hundred bytes of value 1 except the one at index 20, so two results with different arguments
// differ in exactly one byte.
std::string Binary(char At20) {
    std::string bytes(100, '\x01');
    bytes[20] = At20;
    return bytes;
}

// Reads every row the table has, so a filtered row must be gone from the table, not just hidden.
// Each cell in the column needs an item, since item() returns null for an empty one.
QStringList Column(const QTableWidget& table, int column) {
    QStringList out;
    for (int r = 0; r < table.rowCount(); ++r)
        out << table.item(r, column)->text();
    return out;
}

// Keeps handling events while the comparison is pending, and returns false if it has not finished
// within ten seconds.
bool WaitCompared(TCompareView& compare) {
    return QTest::qWaitFor([&] { return !compare.Pending(); }, 10000);
}

} // namespace

class TestArchiveChecks : public QObject {
    Q_OBJECT

  private slots:
    void verifyListsTheDamagedEntry();
    void verifySaysASoundArchiveIsSound();
    void compareListsEachStatusAndOpensVersions();
};

void TestArchiveChecks::verifyListsTheDamagedEntry() {
    TempDir dir;
    TWindow w;
    const std::string text(3000, 't');
    // Both entries share the same text, but the second also gets forty bytes of 0x07. These cannot
    // be a zlib stream, whose first byte must hold method 8 in its low four bits. The 3000 matches
    // the length of the text.
    w.main->openArchive(WriteArchive(
        dir, "t.bsa",
        {{"meshes", {{"good.nif", text}, {"bad.nif", text, true, std::string(40, '\x07'), 3000u}}}},
        {.archiveFlags = 0x7, .nameHashes = true}));
    QVERIFY(w.main->currentArchive);
    QStringList dialogs, paths, reasons;
    QString summary, jobText;
    // Called once for each of two dialogs, in order. For the job dialog it waits, with events
    // running, until the job hides it, and returns; the next call must then be the result dialog.
    // The texts are copied out here for checking after the action ends.
    w.platform.OnModal = [&](QDialog* dialog) {
        dialogs << dialog->objectName();
        if (auto* check = qobject_cast<TArchiveCheckDialog*>(dialog)) {
            jobText = check->jobText();
            QTRY_VERIFY(!dialog->isVisible());
            return;
        }
        auto* result = qobject_cast<TVerifyResultDialog*>(dialog);
        QVERIFY(result);
        summary = result->summaryLabel->text();
        paths = Column(*result->table, 0);
        reasons = Column(*result->table, 1);
    };
    w.main->verifyAction->trigger();
    QCOMPARE(dialogs, (QStringList{"ArchiveCheckDialog", "VerifyResultDialog"}));
    QCOMPARE(jobText, QStringLiteral("Verifying t.bsa, 2 entries"));
    QCOMPARE(summary, QStringLiteral("2 entries, 1 damaged"));
    QCOMPARE(paths, QStringList{"meshes\\bad.nif"});
    // Only the prefix is fixed; the rest of the reason is left open. value(0) gives an empty
    // string if the list is empty, so a missing row fails the check instead of crashing.
    QVERIFY2(reasons.value(0).startsWith("zlib: "), qPrintable(reasons.value(0)));
    QVERIFY(w.platform.Messages.isEmpty());
}

void TestArchiveChecks::verifySaysASoundArchiveIsSound() {
    TempDir dir;
    TWindow w;
    w.main->openArchive(WriteArchive(dir, "t.bsa", {{"meshes", {{"a.nif", "a"}, {"b.nif", "b"}}}},
                                     {.archiveFlags = 0x7, .nameHashes = true}));
    int modals = 0;
    w.platform.OnModal = [&](QDialog* dialog) {
        ++modals;
        QTRY_VERIFY(!dialog->isVisible());
    };
    w.main->verifyAction->trigger();
    // One modal dialog means that only the job dialog appeared and no result table followed; the
    // outcome comes as a message instead.
    QCOMPARE(modals, 1);
    QCOMPARE(w.platform.Messages, QStringList{"All 2 entries of t.bsa are sound"});
}

void TestArchiveChecks::compareListsEachStatusAndOpensVersions() {
    TempDir dir;
    // Set before the window is built, so that cache paths Qt derives from this variable fall
    // inside the temporary folder.
    qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(dir / "cache"));
    TWindow w;
    // This is the second archive, the one picked in the file dialog. Against a.bsa it changes
    // three files, lacks gone.nif, adds new.nif and keeps same.nif as it was.
    WriteArchive(dir, "b.bsa",
                 {{"interface", {{"notes.txt", "a\nB\nc\n"}}},
                  {"meshes", {{"m.nif", Binary('\xEE')}, {"new.nif", "n"}, {"same.nif", "s"}}},
                  {"textures", {{"rb.dds", Texture(210)}}}});
    w.main->openArchive(
        WriteArchive(dir, "a.bsa",
                     {{"interface", {{"notes.txt", "a\nb\nc\nd\n"}}},
                      {"meshes", {{"gone.nif", "g"}, {"m.nif", Binary(20)}, {"same.nif", "s"}}},
                      {"textures", {{"rb.dds", Texture(200)}}}}));
    QVERIFY(w.main->currentArchive);
    // The answer must be queued before the action asks for the other archive.
    w.platform.OpenAnswers.push_back(QString::fromStdString(dir / "b.bsa"));
    w.platform.OnModal = [&](QDialog* dialog) { QTRY_VERIFY(!dialog->isVisible()); };
    w.main->compareArchiveAction->trigger();
    TArchiveDiffWindow* diff = w.main->archiveDiffWindow();
    QVERIFY(diff);
    QVERIFY(diff->isVisible());
    QVERIFY(w.platform.Messages.isEmpty());

    // Same is hidden until asked for.
    QCOMPARE(Column(*diff->table, 0),
             (QStringList{"changed", "removed", "changed", "added", "changed"}));
    QCOMPARE(Column(*diff->table, 1),
             (QStringList{"interface\\notes.txt", "meshes\\gone.nif", "meshes\\m.nif",
                          "meshes\\new.nif", "textures\\rb.dds"}));
    diff->filterBoxes[int(TDiffStatus::Same)]->setChecked(true);
    diff->filterBoxes[int(TDiffStatus::Changed)]->setChecked(false);
    QCOMPARE(Column(*diff->table, 0), (QStringList{"removed", "added", "same"}));
    diff->filterBoxes[int(TDiffStatus::Added)]->setChecked(false);
    diff->filterBoxes[int(TDiffStatus::Removed)]->setChecked(false);
    QCOMPARE(Column(*diff->table, 1), QStringList{"meshes\\same.nif"});
    // The counts cover the whole comparison whatever the filters show: Changed is unchecked at
    // this point and must still say 3, while the other three statuses have one path each.
    for (int k = 0; k < 4; ++k)
        QVERIFY2(
            diff->filterBoxes[k]->text().contains(k == int(TDiffStatus::Changed) ? "(3)" : "(1)"),
            qPrintable(diff->filterBoxes[k]->text()));

    // Each changed file in the compare view: a path only one holds opens nothing.
    diff->filterBoxes[int(TDiffStatus::Same)]->setChecked(false);
    diff->filterBoxes[int(TDiffStatus::Changed)]->setChecked(true);
    diff->filterBoxes[int(TDiffStatus::Added)]->setChecked(true);
    QCOMPARE(Column(*diff->table, 1), (QStringList{"interface\\notes.txt", "meshes\\m.nif",
                                                   "meshes\\new.nif", "textures\\rb.dds"}));
    // Row 2 is new.nif, which only b.bsa holds, so there is no pair to compare.
    QVERIFY(!diff->compareRow(2));
    // Indexed by table row. The Nothing entry keeps the place of row 2, which the loop below
    // skips.
    const TCompareKind kinds[] = {TCompareKind::Text, TCompareKind::Binary, TCompareKind::Nothing,
                                  TCompareKind::Picture};
    int compared = 0;
    for (int row : {0, 1, 3}) {
        QVERIFY(diff->compareRow(row));
        QVERIFY(WaitCompared(*diff->compareView));
        QCOMPARE(diff->compareView->Kind(), kinds[row]);
        QVERIFY(!diff->compareView->Shown().Identical);
        ++compared;
    }
    QCOMPARE(compared, 3);
    // The left side belongs to the archive that was open in the window, the right side to the one
    // picked.
    QCOMPARE(diff->compareView->LeftTitle->text().contains("a.bsa"), true);

    // The window keeps its archives: closing the open one leaves it usable.
    w.main->closeArchive();
    QVERIFY(diff->compareRow(0));
    QVERIFY(WaitCompared(*diff->compareView));
    QCOMPARE(diff->compareView->Kind(), TCompareKind::Text);
}

QTEST_MAIN(TestArchiveChecks)
#include "ArchiveChecksTest.moc"
