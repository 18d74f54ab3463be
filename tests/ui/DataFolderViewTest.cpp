// SPDX-License-Identifier: GPL-3.0-or-later
// The Data folder view: opening a game's Data folder from the main window's
// File menu, the merged tree and list with their Source and Status columns,
// the filters, the providers of a file, hashing on selection and by "Check
// conflicts", and extracting one version or a folder's winners (asking about
// files there already, stopped by closing the dialog). Every Data
// folder is built here: archives, an ini file, Plugins.txt, loose files.
#include <map>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include "BackgroundWork.h"
#include "DataFolderWindow.h"
#include "DataJobDialog.h"
#include "DataList.h"
#include "DataOpenDialog.h"
#include "DataProviders.h"
#include "DataWriter.h"
#include "FileText.h"
#include "PreviewPane.h"
#include "UiFixtures.h"

using namespace uitest;
using testdata::Bsa;
using testdata::Put;

namespace {

// A Skyrim Special Edition install: Base.bsa from the ini, Mod.bsa brought
// by the active Mod.esp, and loose files. textures\a.dds is the same in
// both archives and textures\b.dds differs, at equal sizes (unknown until
// hashed); textures\c.dds differs in size in all three sources, the loose
// one winning.
struct TFixture {
    // Declared first because the paths below are built from it: members are initialised in
    // declaration order, so game, data, myGames and appData would read an unset folder if they
    // stood above it. It is also destroyed last, after the strings.
    TempDir dir;
    const std::string game = dir / "Game";
    const std::string data = game + "/Data";
    const std::string myGames = dir / "MyGames";
    const std::string appData = dir / "AppData";

    // Leaves six files for the view to show: a.dds, b.dds, c.dds and sub\only.dds under textures,
    // m.nif and loose.nif under meshes. The exe, the plugins and the archives lie in Data itself
    // but count as none of its files, which is why the tests expect Data without a file of its
    // own. A file added here changes the counts in kOpened and the rows that many tests spell out.
    TFixture() {
        Put(game + "/SkyrimSE.exe", "MZ");
        Put(data + "/Skyrim.esm", testdata::PluginHeader(1));
        Put(data + "/Mod.esp", testdata::PluginHeader(0));
        Put(appData + "/Plugins.txt", "*Mod.esp\n");
        Put(myGames + "/Skyrim.ini", "[Archive]\nsResourceArchiveList=Base.bsa\n");
        // The byte counts decide which conflicts need hashing. a.dds is 4 bytes in both archives
        // and b.dds is 6 in both, so size alone cannot settle them. c.dds is 6 bytes here, 16 in
        // Mod.bsa and 7 loose, so it is known to differ as soon as the folder is read. Keep these
        // lengths when changing the texts.
        Bsa(data + "/Base.bsa", {{"textures\\a.dds", "same"},
                                 {"textures\\b.dds", "base-b"},
                                 {"textures\\c.dds", "base-c"},
                                 {"textures\\sub\\only.dds", "only"},
                                 {"meshes\\m.nif", "mesh"}});
        Bsa(data + "/Mod.bsa", {{"textures\\a.dds", "same"},
                                {"textures\\b.dds", "mod-bb"},
                                {"textures\\c.dds", "mod version of c"}});
        Put(data + "/textures/c.dds", "loose-c");
        Put(data + "/meshes/loose.nif", "l");
    }

    // Built from the same string the files are written with, so tests can compare what the window
    // shows with it directly, forward slashes included. Only the window title needs it converted
    // to native separators.
    QString dataFolder() const { return QString::fromStdString(data); }

    // Options that read only this fixture.
    TDataFolderOptions options() const { return FixtureDataOptions(dir, myGames, appData); }
};

// The main window, and its Data folder view set to read only the fixture
// and to hash a selected file at once.
struct TDataWindow {
    // The view is got from this window, so the window has to be constructed before the
    // constructor's body asks for it. The pointer is only borrowed: nothing here deletes it.
    TWindow w;
    DataFolderWindow* view = nullptr;

    explicit TDataWindow(const TFixture& f) {
        view = FixtureDataView(w, f.dir);
        // With no delay, hashing may start as soon as the event loop runs after a selection. Tests
        // that select an undecided file therefore wait with QTRY macros, and do not assume that
        // its status is still unknown after events were handled.
        view->setHashDelay(0);
    }
    // Runs the whole load before returning: callers read the tree, the counts and the status text
    // on the next line. Calling it again on an open window loads the folder anew, which the cache
    // test relies on.
    void open(const TFixture& f) { view->openDataFolder(f.dataFolder(), f.options()); }
};

// "text" for a node shown by the tree, "text*" when it has files of its
// own, shown children in brackets.
QString DumpShown(const DataFolderWindow& view, const QModelIndex& index) {
    // Rows come from the model the tree really displays, while text and file ownership come from
    // the node behind each index. A folder the filter hides is thus missing from the dump. In the
    // plain fixture the result is Data[meshes*,textures*[sub*]]: Data has no star because it has
    // no listed files of its own.
    const QAbstractItemModel* model = view.folderTree->model();
    const TDataNode* node = view.treeFilter->NodeFromIndex(index);
    QString out = node->Text;
    if (node->Folder >= 0) out += u'*';
    QStringList children;
    for (int r = 0; r < model->rowCount(index); ++r)
        children << DumpShown(view, model->index(r, 0, index));
    if (!children.isEmpty()) out += u'[' + children.join(u',') + u']';
    return out;
}

QString DumpTree(const DataFolderWindow& view) {
    const QAbstractItemModel* model = view.folderTree->model();
    // With no folder open the model has no rows, and the dump is an empty string. Tests use that
    // to tell a closed or failed view from one that shows a bare Data node. Only the first top row
    // is followed, as Data is the single root.
    if (model->rowCount() == 0) return {};
    return DumpShown(view, model->index(0, 0));
}

// Selects the shown node at the path of texts below the root, as a click does.
void ClickFolder(DataFolderWindow& view, const QStringList& path) {
    // An empty path selects Data itself. A text that is not shown fails the check below, but the
    // macro only leaves this helper: the calling test goes on with the old selection, so later
    // failures in it can be a consequence of this one.
    const QAbstractItemModel* model = view.folderTree->model();
    QModelIndex index = model->index(0, 0);
    for (const QString& text : path) {
        QModelIndex next;
        for (int r = 0; r < model->rowCount(index); ++r)
            if (model->index(r, 0, index).data().toString() == text)
                next = model->index(r, 0, index);
        QVERIFY2(next.isValid(), qPrintable(text));
        index = next;
    }
    view.folderTree->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    // Called directly after the selection is set, so the folder's files are listed when the helper
    // returns and tests can read the list without waiting for the selection to take effect.
    view.showSelectedFolder();
}

QStringList DumpRows(const QAbstractItemModel* model) {
    QStringList rows;
    // One string per row, cells joined by a bar in the model's own column order, not the order on
    // screen. That matters in search results: the Folder column is displayed second but is the
    // last cell here, as in c.dds|DDS|7 b|loose|different|textures.
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < model->columnCount(); ++c)
            cells << model->index(r, c).data(Qt::DisplayRole).toString();
        rows << cells.join(u'|');
    }
    return rows;
}

QString Cell(const DataFolderWindow& view, const QString& name, int column) {
    const QAbstractItemModel* model = view.fileList->model();
    // Looks the file up by name, so the caller does not depend on sorting. If two rows share a
    // name, as search results from several folders may, the first one answers. A missing row gives
    // a marker text instead of an empty string, so an absent file cannot be mistaken for an empty
    // cell.
    for (int r = 0; r < model->rowCount(); ++r)
        if (model->index(r, DataColumnName).data().toString() == name)
            return model->index(r, column).data().toString();
    return QStringLiteral("<no row>");
}

// The status text right after a load, before anything is hashed. The three conflicts are the three
// files with more than one source: c.dds differs by size, while a.dds and b.dds have equal sizes
// and stay unknown. Tests compare with it again later to show that an action left the counts
// alone.
const QString kOpened =
    QStringLiteral("3 sources, 6 files, 3 conflicts (0 identical, 1 different, 2 unknown)");

} // namespace

// Qt Test runs the private slots in the order declared, and a slot ending in _data supplies the
// rows for the test of the same name. Each test builds its own fixture and window, so none depends
// on what an earlier one left behind. The platform object in the window stands in for the user:
// queued answers feed the pickers, and its callbacks act while a dialog, menu or message is up.
class TestDataFolderView : public QObject {
    Q_OBJECT

  private slots:
    void openThroughTheMenuAndThePicker();
    void cancellingOpensNothing_data();
    void cancellingOpensNothing();
    void treeAndListWithSourceAndStatus();
    void notesAboveTheViews();
    void whyLooseFilesLoseOnFallout4();
    void uncertainWinnersOfAnUnknownGame();
    void filters_data();
    void filters();
    void filterActionsExcludeEachOther();
    void filterChosenWhileListing();
    void providersOfAConflict();
    void folderSelectedClearsThePreview();
    void selectingAnUnknownFileHashesIt_data();
    void selectingAnUnknownFileHashesIt();
    void checkConflicts();
    void checkConflictsStops();
    void nothingLeftToCheck();
    void extractThisVersion_data();
    void extractThisVersion();
    void extractFolderWritesWinners_data();
    void extractFolderWritesWinners();
    void extractFolderAsksAboutFilesThere_data();
    void extractFolderAsksAboutFilesThere();
    void closingTheExtractionStopsIt();
    void notADataFolder();
    void exitLeavesALoadToEndAlone();
    void closingTheWindowLetsTheFolderGo();
    void openDialogForgetsFoldersOfAnotherDataFolder_data();
    void openDialogForgetsFoldersOfAnotherDataFolder();
    void instanceAndProfileReachTheIndex();
    void instanceThatCannotBeRead();
    void damagedFileIsReportedOnce();
    void checkStoppedMidwayKeepsWhatWasSettled();
    void failedOpenKeepsTheShownFolder();
    void findFilesInTheWholeDataFolder();
    void findByRegularExpression();
    void unknownSizesLeftOutOfTheFoundTotal();
    void dragOutWritesTheWinner();
};

void TestDataFolderView::openThroughTheMenuAndThePicker() {
    TFixture f;
    TDataWindow d(f);
    // Answers are queued before the action is triggered, because the picker, the options dialog
    // and the load all run inside trigger(). Once it returns there is nothing left to answer.
    d.w.platform.FolderAnswers.push_back(f.dataFolder());
    QString shownFolder;
    // Runs while the options dialog is up and plays the user. A check that fails in here only
    // leaves the lambda, so shownFolder and the state of the view are compared again after the
    // action has returned.
    d.w.platform.OnModal = [&](QDialog* dialog) {
        auto* open = qobject_cast<TDataOpenDialog*>(dialog);
        QVERIFY(open);
        shownFolder = open->dataFolderEdit->text();
        // Found automatically unless given; the game is recognised unless chosen.
        QVERIFY(open->myGamesEdit->text().isEmpty());
        QCOMPARE(open->myGamesEdit->placeholderText(), QStringLiteral("Found automatically"));
        QCOMPARE(open->gameCombo->currentText(), QStringLiteral("Recognised from the folder"));
        // The count includes the entry for recognising the game from the folder, which is the one
        // selected at first. Adding a game to the list changes this number.
        QCOMPARE(open->gameCombo->count(), 8);
        open->myGamesEdit->setText(QString::fromStdString(f.myGames));
        open->appDataEdit->setText(QString::fromStdString(f.appData));
        open->openButton->click();
    };
    d.w.main->openDataFolderAction->trigger();

    QCOMPARE(d.w.platform.FolderPickerTitles, QStringList{"Choose the game's Data folder"});
    QCOMPARE(shownFolder, f.dataFolder());
    QVERIFY(d.view->isVisible());
    QVERIFY(d.view->dataFolder());
    QVERIFY(!d.view->busy());
    QCOMPARE(d.view->statusText(), kOpened);
    QCOMPARE(d.view->windowTitle(), QStringLiteral("Data folder: ") +
                                        QDir::toNativeSeparators(f.dataFolder()) +
                                        QStringLiteral(" (Skyrim Special Edition)"));
    QCOMPARE(DumpTree(*d.view), QStringLiteral("Data[meshes*,textures*[sub*]]"));
    QVERIFY(d.w.platform.Messages.isEmpty());
    // The main window is as it was.
    QVERIFY(!d.w.main->currentArchive);
    QCOMPARE(d.w.main->statusText(), QStringLiteral("Ready"));

    // The view's own File menu opens another, starting where the last one was.
    d.w.platform.FolderAnswers.push_back(std::nullopt);
    // The queued nullopt cancels this second picker, so nothing is loaded and the folder shown
    // stays. Only the place the picker started from is of interest here.
    d.view->openAction->trigger();
    QCOMPARE(d.w.platform.FolderPickerStarts.last(), f.dataFolder());
}

void TestDataFolderView::cancellingOpensNothing_data() {
    QTest::addColumn<bool>("atThePicker");
    QTest::newRow("the picker") << true;
    QTest::newRow("the options") << false;
}

void TestDataFolderView::cancellingOpensNothing() {
    QFETCH(bool, atThePicker);
    TFixture f;
    TDataWindow d(f);
    // A nullopt is a cancelled picker, and then the options dialog must not appear at all: zero
    // modal dialogs are expected. With a folder answered, one dialog appears and its Cancel button
    // is clicked by the handler below.
    d.w.platform.FolderAnswers.push_back(atThePicker ? std::optional<QString>()
                                                     : std::optional<QString>(f.dataFolder()));
    d.w.platform.OnModal = [&](QDialog* dialog) {
        qobject_cast<TDataOpenDialog*>(dialog)->cancelButton->click();
    };
    d.w.main->openDataFolderAction->trigger();
    QCOMPARE(d.w.platform.ModalDialogs, atThePicker ? 0 : 1);
    QVERIFY(!d.view->dataFolder());
    QVERIFY(!d.view->isVisible());
}

void TestDataFolderView::treeAndListWithSourceAndStatus() {
    TFixture f;
    TDataWindow d(f);
    d.open(f);
    const QAbstractItemModel* list = d.view->fileList->model();
    QStringList heads;
    for (int c = 0; c < list->columnCount(); ++c)
        heads << list->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(heads, QStringList({"Filename", "Ext", "Size", "Source", "Status"}));
    // Data itself has no file of its own: the list starts empty.
    QCOMPARE(list->rowCount(), 0);

    ClickFolder(*d.view, {"textures"});
    // Source and Size describe the version that wins, not a sum over the versions: c.dds shows 7 b
    // because the loose file wins over the archives' 6 and 16 bytes. Its status needs no hashing,
    // since the sizes differ, whereas a.dds and b.dds are still undecided.
    QCOMPARE(DumpRows(list),
             QStringList({"a.dds|DDS|4 b|Mod.bsa|unknown", "b.dds|DDS|6 b|Mod.bsa|unknown",
                          "c.dds|DDS|7 b|loose|different"}));
    ClickFolder(*d.view, {"meshes"});
    QCOMPARE(DumpRows(list),
             QStringList({"loose.nif|NIF|1 b|loose|single", "m.nif|NIF|4 b|Base.bsa|single"}));
    ClickFolder(*d.view, {"textures", "sub"});
    QCOMPARE(DumpRows(list), QStringList({"only.dds|DDS|4 b|Base.bsa|single"}));
    // Listing folders leaves the counts in the status panel.
    QCOMPARE(d.view->statusText(), kOpened);

    // A click on a header sorts by that column.
    ClickFolder(*d.view, {"textures"});
    // The header's signal is raised directly in place of a mouse click. c.dds is the one row that
    // is not unknown, so it comes first in one direction and last, at row 2, in the other. The
    // order of a.dds and b.dds, equal in this column, is not checked.
    d.view->fileList->header()->sectionClicked(DataColumnStatus);
    QCOMPARE(list->index(0, DataColumnName).data().toString(), QStringLiteral("c.dds"));
    d.view->fileList->header()->sectionClicked(DataColumnStatus);
    QCOMPARE(list->index(2, DataColumnName).data().toString(), QStringLiteral("c.dds"));
}

void TestDataFolderView::notesAboveTheViews() {
    TFixture f;
    TDataWindow d(f);
    d.open(f);
    // Asks whether the bar would show if its window does, so the check is about the bar's own
    // state and not about whether the window is on screen.
    QVERIFY(d.view->notesBar->isVisibleTo(d.view));
    const QStringList lines = d.view->notesText().split(u'\n');
    // Only the first three lines are fixed: the recognised game, then where the ini files and
    // Plugins.txt were found. Further notes may follow without breaking the test.
    QCOMPARE(lines.mid(0, 3), QStringList({"Skyrim Special Edition (rules checked)",
                                           "Ini files: " + QString::fromStdString(f.myGames),
                                           "Plugins.txt: " + QString::fromStdString(f.appData)}));
    QCOMPARE(d.view->notesLabel->text(), d.view->notesText());

    // Without the two folders, every plugin is taken as active and the view
    // says so.
    TFixture bare;
    // The list of active plugins is taken away twice, as a file and as the option naming its
    // folder, so the view has nothing to read it from and has to state its assumption in the
    // notes.
    std::filesystem::remove(bare.appData + "/Plugins.txt");
    TDataFolderOptions options = bare.options();
    options.AppDataFolder.clear();
    options.MyGamesFolder.clear();
    // Opened over the folder already shown, so this also proves that the notes are replaced: the
    // first load's notes had an ini folder to name, this one has none.
    d.view->openDataFolder(bare.dataFolder(), options);
    QVERIFY2(d.view->notesText().contains(QStringLiteral("active")),
             qPrintable(d.view->notesText()));
    QVERIFY(d.view->notesText().contains(QStringLiteral("Ini files: none found")));
}

void TestDataFolderView::whyLooseFilesLoseOnFallout4() {
    TFixture f;
    const std::string data = f.dir / "Fallout 4/Data";
    Put(data + "/Fallout4.esm", testdata::PluginHeader(1));
    // The ini lists the archive and nothing more. Fallout 4 lets loose files override archives
    // only when its ini switches archive invalidation on, so here Base.ba2 wins. The note has to
    // explain that, because it is the reverse of the Skyrim fixture.
    Put(f.dir / "F4MyGames/Fallout4.ini", "[Archive]\nsResourceArchiveList=Base.ba2\n");
    Put(f.dir / "F4AppData/Plugins.txt", "");
    testdata::Ba2(data + "/Base.ba2", {{"textures\\x.dds", "archived"}});
    Put(data + "/textures/x.dds", "loose x");
    TDataWindow d(f);
    TDataFolderOptions options = f.options();
    options.MyGamesFolder = f.dir / "F4MyGames";
    options.AppDataFolder = f.dir / "F4AppData";
    d.view->openDataFolder(QString::fromStdString(data), options);
    QVERIFY2(d.view->notesText().contains(QStringLiteral("Loose files lose to the archives")),
             qPrintable(d.view->notesText()));
    QVERIFY(d.view->notesLabel->text().contains(QStringLiteral("Loose files lose")));
    ClickFolder(*d.view, {"textures"});
    // The 8 bytes are those of the archived text; the loose one has 7. The unequal sizes also
    // settle the status as different without hashing, so the row can be compared at once.
    QCOMPARE(DumpRows(d.view->fileList->model()), QStringList{"x.dds|DDS|8 b|Base.ba2|different"});
}

void TestDataFolderView::uncertainWinnersOfAnUnknownGame() {
    TFixture f;
    const std::string data = f.dir / "Other/Data";
    // The folder has a plugin but nothing that names a game, so no load order rules apply. The
    // view then falls back to alphabetical order with the later name winning, and B.bsa beats
    // A.bsa.
    Put(data + "/Some.esp", testdata::PluginHeader(0));
    Bsa(data + "/A.bsa", {{"misc\\x.txt", "from a"}});
    Bsa(data + "/B.bsa", {{"misc\\x.txt", "from b, longer"}});
    TDataWindow d(f);
    d.view->openDataFolder(QString::fromStdString(data), f.options());
    QCOMPARE(d.view->notesText().section(u'\n', 0, 0), QStringLiteral("Unknown game"));
    QVERIFY2(d.view->notesText().contains(QStringLiteral("alphabetical")),
             qPrintable(d.view->notesText()));
    ClickFolder(*d.view, {"misc"});
    QCOMPARE(Cell(*d.view, "x.txt", DataColumnSource), QStringLiteral("B.bsa"));
    // Two separate facts in one cell: the contents differ, which the sizes (6 and 14 bytes) prove,
    // and the winner is a guess. The doubt concerns the order of the archives, not the comparison.
    QCOMPARE(Cell(*d.view, "x.txt", DataColumnStatus), QStringLiteral("different, uncertain"));
    ClickFile(*d.view, QStringLiteral("x.txt"));
    const QAbstractItemModel* providers = d.view->providersList->model();
    // The question mark carries the same doubt into the providers list, and the tooltip must say
    // in words that it is a guess. Compare the plain "wins" expected for the Skyrim fixture.
    QCOMPARE(providers->index(0, ProviderColumnRank).data().toString(), QStringLiteral("wins?"));
    QVERIFY(providers->index(0, ProviderColumnRank)
                .data(Qt::ToolTipRole)
                .toString()
                .contains(QStringLiteral("guess")));
}

void TestDataFolderView::filters_data() {
    // Passed as a number and cast back in the test, which spares registering the enum as a type
    // that Qt Test can store.
    QTest::addColumn<int>("filter");
    QTest::addColumn<QString>("tree");
    QTest::addColumn<QStringList>("textures");
    QTest::newRow("all") << int(TDataFilter::All) << "Data[meshes*,textures*[sub*]]"
                         << QStringList({"a.dds", "b.dds", "c.dds"});
    // meshes goes because neither of its files has a second source, and sub goes from below
    // textures for the same reason. All three textures stay, since undecided conflicts count as
    // conflicts.
    QTest::newRow("conflicts only") << int(TDataFilter::Conflicts) << "Data[textures*]"
                                    << QStringList({"a.dds", "b.dds", "c.dds"});
    // a.dds and b.dds are left out although b.dds does differ: until they are hashed their status
    // is unknown, and this filter takes only conflicts already proved different.
    QTest::newRow("different only")
        << int(TDataFilter::Different) << "Data[textures*]" << QStringList({"c.dds"});
}

void TestDataFolderView::filters() {
    QFETCH(int, filter);
    QFETCH(QString, tree);
    QFETCH(QStringList, textures);
    TFixture f;
    TDataWindow d(f);
    d.open(f);
    ClickFolder(*d.view, {"textures"});
    // c.dds is chosen because it passes all three filters, so the selection has to survive the
    // change in each row of the test. A file such as a.dds would be hidden by "different only".
    ClickFile(*d.view, QStringLiteral("c.dds"));
    d.view->setFilter(static_cast<TDataFilter>(filter));
    QCOMPARE(DumpTree(*d.view), tree);
    QStringList names;
    for (const QString& row : DumpRows(d.view->fileList->model()))
        names << row.section(u'|', 0, 0);
    QCOMPARE(names, textures);
    // The selected file stays selected when the filter keeps it.
    QCOMPARE(d.view->selectedPath().has_value(), true);
    QCOMPARE(d.view->providersLabel->text().section(u':', 0, 0), QStringLiteral("textures\\c.dds"));

    // A folder the filter hides gives way to Data itself.
    d.view->setFilter(TDataFilter::All);
    ClickFolder(*d.view, {"meshes"});
    d.view->setFilter(static_cast<TDataFilter>(filter));
    const TDataNode* selected = d.view->selectedNode();
    QVERIFY(selected);
    QCOMPARE(selected->Text,
             filter == int(TDataFilter::All) ? QStringLiteral("meshes") : QStringLiteral("Data"));
}

void TestDataFolderView::filterActionsExcludeEachOther() {
    TFixture f;
    TDataWindow d(f);
    d.open(f);
    QCOMPARE(d.view->toolBar->actions().contains(d.view->conflictsOnlyAction), true);
    QCOMPARE(d.view->toolBar->actions().contains(d.view->differentOnlyAction), true);
    // Each action is a switch. Turning one on has to turn the other off, and the filter always
    // follows the one that is on.
    d.view->conflictsOnlyAction->trigger();
    QCOMPARE(d.view->filter(), TDataFilter::Conflicts);
    d.view->differentOnlyAction->trigger();
    QCOMPARE(d.view->filter(), TDataFilter::Different);
    QVERIFY(!d.view->conflictsOnlyAction->isChecked());
    // Triggering the action that is already on switches it off and returns to all files. An
    // ordinary exclusive action group would refuse this, so "none chosen" must stay a permitted
    // state.
    d.view->differentOnlyAction->trigger();
    QCOMPARE(d.view->filter(), TDataFilter::All);
    QCOMPARE(DumpTree(*d.view), QStringLiteral("Data[meshes*,textures*[sub*]]"));
}

void TestDataFolderView::filterChosenWhileListing() {
    // "Different only" clicked while the folder's files are being listed:
    // the list follows once the listing is done.
    TFixture f;
    TDataWindow d(f);
    d.open(f);
    // Called whenever the view lets pending events through during its work. Checking that the
    // filter is still All makes the action fire once: a second trigger would switch "different
    // only" off again.
    d.w.platform.OnProcessMessages = [&] {
        if (d.view->busy() && d.view->filter() == TDataFilter::All)
            d.view->differentOnlyAction->trigger();
    };
    ClickFolder(*d.view, {"textures"});
    QCOMPARE(d.view->filter(), TDataFilter::Different);
    // Polled, because the filter was changed in the middle of a listing and the list is brought up
    // to date only after that listing ends. The tree is compared after this, when the new filter
    // has reached the list.
    QTRY_COMPARE(DumpRows(d.view->fileList->model()), QStringList{"c.dds|DDS|7 b|loose|different"});
    QCOMPARE(DumpTree(*d.view), QStringLiteral("Data[textures*]"));
}

void TestDataFolderView::providersOfAConflict() {
    TFixture f;
    TDataWindow d(f);
    d.open(f);
    QCOMPARE(d.view->providersLabel->text(),
             QStringLiteral("Select a file to see the sources that provide it"));
    // Extracting a version needs a chosen provider, so the button is off until a file is selected
    // and its providers are listed.
    QVERIFY(!d.view->extractVersionButton->isEnabled());
    ClickFolder(*d.view, {"textures"});
    ClickFile(*d.view, QStringLiteral("c.dds"));
    QCOMPARE(d.view->providersLabel->text(),
             QStringLiteral("textures\\c.dds: different, 3 sources"));
    const QAbstractItemModel* providers = d.view->providersList->model();
    QStringList heads;
    for (int c = 0; c < providers->columnCount(); ++c)
        heads << providers->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(heads, QStringList({"Rank", "Source", "Size", "Provenance"}));
    const QStringList rows = DumpRows(providers);
    QCOMPARE(rows.size(), 3);
    // Strongest source first. Only the start of the loose row is compared, leaving the rest of its
    // provenance text free.
    QVERIFY2(rows[0].startsWith(QStringLiteral("wins|loose|7 b|loose files")), qPrintable(rows[0]));
    // The load order is 0x01 because Skyrim.esm takes 0x00, even though Plugins.txt lists only
    // Mod.esp. The archive is there on account of its plugin, while Base.bsa on the next row comes
    // from the first entry of the ini's list.
    QCOMPARE(rows[1], QStringLiteral("2|Mod.bsa|16 b|plugin Mod.esp (load order 0x01)"));
    QCOMPARE(rows[2], QStringLiteral("3|Base.bsa|6 b|Skyrim.ini sResourceArchiveList #1"));
    // The winner is chosen to start with.
    QCOMPARE(d.view->selectedProvider(), 0u);
    QVERIFY(d.view->extractVersionButton->isEnabled());

    // A single file has one provider.
    ClickFile(*d.view, QStringLiteral("a.dds"));
    QCOMPARE(providers->rowCount(), 2);
    // Changing folder drops the file selection, and the providers list must empty with it.
    // Otherwise it would go on offering versions of a file that is no longer listed.
    ClickFolder(*d.view, {"meshes"});
    QCOMPARE(providers->rowCount(), 0);
    ClickFile(*d.view, QStringLiteral("m.nif"));
    QCOMPARE(DumpRows(providers),
             QStringList({"wins|Base.bsa|4 b|Skyrim.ini sResourceArchiveList #1"}));
}

void TestDataFolderView::folderSelectedClearsThePreview() {
    TFixture f;
    TDataWindow d(f);
    d.open(f);
    d.view->setPreviewShown(true);
    TPreviewPane& pane = *d.view->previewPane;
    // Previews are made in the background, so each step waits until none is pending, for at most
    // ten seconds. The result is returned and not checked here, so that a timeout fails the test
    // at the line that waited.
    auto waitShown = [&] { return QTest::qWaitFor([&] { return !pane.Pending(); }, 10000); };
    ClickFolder(*d.view, {"meshes"});
    ClickFile(*d.view, QStringLiteral("m.nif"));
    QVERIFY(waitShown());
    QCOMPARE(pane.ShownName(), QStringLiteral("meshes\\m.nif"));
    QVERIFY(pane.Kind() != TPreviewKind::Nothing);
    QVERIFY(pane.PropertiesView->topLevelItemCount() > 0);

    // Another folder: its list shows, no file is selected, and the pane
    // shows nothing, as the archive window's does.
    ClickFolder(*d.view, {"textures"});
    // Waiting matters here even though nothing should appear: a preview of the old file that
    // arrived late would fill the pane after the folder changed, and checking too early would miss
    // it.
    QVERIFY(waitShown());
    QCOMPARE(d.view->providersLabel->text(),
             QStringLiteral("Select a file to see the sources that provide it"));
    QCOMPARE(pane.Kind(), TPreviewKind::Nothing);
    QCOMPARE(pane.ShownName(), QString());
    QCOMPARE(pane.InfoText(), QString());
    QCOMPARE(pane.PropertiesView->topLevelItemCount(), 0);

    // A file there previews again.
    ClickFile(*d.view, QStringLiteral("a.dds"));
    QVERIFY(waitShown());
    QCOMPARE(pane.ShownName(), QStringLiteral("textures\\a.dds"));

    // The archive window, for comparison.
    d.w.main->openArchive(QString::fromStdString(f.data + "/Base.bsa"));
    d.w.main->setPreviewShown(true);
    TPreviewPane& archivePane = *d.w.main->previewPane;
    ClickNode(*d.w.main, {"meshes"});
    // Row 0 is m.nif, the only file Base.bsa has under meshes. The loose file beside it in the
    // Data view does not exist for a window that shows a single archive.
    SelectRows(*d.w.main, {0});
    QVERIFY(QTest::qWaitFor([&] { return !archivePane.Pending(); }, 10000));
    QCOMPARE(archivePane.ShownName(), QStringLiteral("meshes\\m.nif"));
    ClickNode(*d.w.main, {"textures"});
    QCOMPARE(archivePane.Kind(), TPreviewKind::Nothing);
    QCOMPARE(archivePane.InfoText(), QString());
    QCOMPARE(archivePane.PropertiesView->topLevelItemCount(), 0);
}

void TestDataFolderView::selectingAnUnknownFileHashesIt_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("counts");
    // The file moves from the unknown count to the identical one, so 0, 1, 2 becomes 1, 1, 1. The
    // total stays at three conflicts, because identical copies still count as one.
    QTest::newRow("same content")
        << "a.dds"
        << "identical"
        << "3 sources, 6 files, 3 conflicts (1 identical, 1 different, 1 unknown)";
    QTest::newRow("other content")
        << "b.dds"
        << "different"
        << "3 sources, 6 files, 3 conflicts (0 identical, 2 different, 1 unknown)";
}

void TestDataFolderView::selectingAnUnknownFileHashesIt() {
    QFETCH(QString, file);
    QFETCH(QString, status);
    QFETCH(QString, counts);
    TFixture f;
    TDataWindow d(f);
    d.open(f);
    ClickFolder(*d.view, {"textures"});
    // Makes sure the status is undecided before the click. Without this the test could pass with a
    // status that had been settled during the load, and would prove nothing about hashing on
    // selection.
    QCOMPARE(Cell(*d.view, file, DataColumnStatus), QStringLiteral("unknown"));
    ClickFile(*d.view, file);
    // Hashed off the window's thread once the selection rests.
    QTRY_COMPARE(Cell(*d.view, file, DataColumnStatus), status);
    // The cell can change before the work is wound up, so the counts in the status panel are read
    // only once the view is idle.
    QTRY_VERIFY(!d.view->busy());
    QCOMPARE(d.view->statusText(), counts);
    QVERIFY(d.view->providersLabel->text().contains(status));
    QVERIFY(d.w.platform.Messages.isEmpty());

    // "Different only" now holds the file when it differs.
    d.view->setFilter(TDataFilter::Different);
    // One comparison covers both rows. b.dds is still listed as different, so both sides are true.
    // a.dds is filtered out, its lookup gives the "no row" marker, which is not "identical", and
    // both sides are false.
    QCOMPARE(Cell(*d.view, file, DataColumnStatus) == status, status == "different");
}

void TestDataFolderView::checkConflicts() {
    TFixture f;
    TDataWindow d(f);
    d.open(f);
    ClickFolder(*d.view, {"textures"});
    QVERIFY(d.view->checkConflictsAction->isEnabled());
    d.w.platform.TickStep = 31; // every progress call shows
    QStringList shown;
    int bar = -1;
    bool stopShown = false;
    // Collects what the dialog displays during the run. Calls from before it is up are skipped.
    // The counter and bar keep their latest values for the checks after the run, while stopShown
    // remembers whether the button was visible at any time, as it may be gone by the end.
    d.w.platform.OnProcessMessages = [&] {
        if (!d.view->jobDialog->isVisible()) return;
        shown << d.view->jobDialog->counterLabel->text();
        bar = d.view->jobDialog->progressBar->value();
        stopShown = stopShown || d.view->jobDialog->stopButton->isVisible();
    };
    QString job;
    d.w.platform.OnModal = [&](QDialog* dialog) {
        QCOMPARE(dialog, static_cast<QDialog*>(d.view->jobDialog));
        job = d.view->jobDialog->jobText();
        // The run starts once the dialog is up, and closes it when done.
        QTRY_VERIFY(!dialog->isVisible());
    };
    d.view->checkConflictsAction->trigger();
    QCOMPARE(d.w.platform.ModalDialogs, 1);
    QCOMPARE(job, QStringLiteral("Comparing the contents of 2 conflicts whose sizes agree"));
    QVERIFY(stopShown);
    QVERIFY(!shown.isEmpty());
    // Both archives' a.dds and b.dds: 4 + 4 + 6 + 6 bytes.
    QCOMPARE(shown.last(), QStringLiteral("Compared 20 b of 20 b"));
    // The bar works on a scale of 1000 and not in bytes: 20 of 20 bytes puts it at its end.
    QCOMPARE(bar, 1000);
    QCOMPARE(
        d.view->statusText(),
        QStringLiteral("3 sources, 6 files, 3 conflicts (1 identical, 2 different, 0 unknown)"));
    QCOMPARE(Cell(*d.view, "a.dds", DataColumnStatus), QStringLiteral("identical"));
    QCOMPARE(Cell(*d.view, "b.dds", DataColumnStatus), QStringLiteral("different"));
    // Nothing is unknown any more, so there is nothing left for the command to do. c.dds was never
    // part of the job, its sizes having settled it at load.
    QVERIFY(!d.view->checkConflictsAction->isEnabled());
    QVERIFY(d.w.platform.Messages.isEmpty());

    // A second look at the same folder finds the statuses in the cache.
    d.open(f);
    QCOMPARE(
        d.view->statusText(),
        QStringLiteral("3 sources, 6 files, 3 conflicts (1 identical, 2 different, 0 unknown)"));
}

void TestDataFolderView::checkConflictsStops() {
    // Many conflicts of equal size; Stop at the first display ends the run
    // early or not at all, and the dialog closes with the window's counts
    // true to what was hashed.
    TFixture f;
    testdata::Files one, two;
    // Equal lengths throughout, so no pair can be settled by size. Odd numbers hold the same text
    // in both archives and even ones differ, which would give 150 identical and 150 different if
    // the run went to its end.
    for (int i = 0; i < 300; ++i) {
        const std::string name = "many\\f" + std::to_string(i) + ".txt";
        one.push_back({name, std::string(4000, 'a')});
        two.push_back({name, std::string(4000, i % 2 ? 'a' : 'b')});
    }
    // Both fixture archives are overwritten before the folder is opened. The loose c.dds is left
    // with one source, so exactly these 300 files are in conflict.
    Bsa(f.data + "/Base.bsa", one, true);
    Bsa(f.data + "/Mod.bsa", two, true);
    TDataWindow d(f);
    d.open(f);
    QCOMPARE(d.view->dataFolder()->Counts().Unknown, std::size_t{300});
    d.w.platform.TickStep = 31;
    d.w.platform.OnProcessMessages = [&] {
        // The running() guard keeps the click from reaching the dialog before its run has begun or
        // after it is over.
        if (d.view->jobDialog->running()) d.view->jobDialog->stopButton->click();
    };
    d.w.platform.OnModal = [&](QDialog* dialog) { QTRY_VERIFY(!dialog->isVisible()); };
    d.view->checkConflicts();
    const TDataCounts counts = d.view->dataFolder()->Counts();
    // How many files are hashed before the stop takes hold depends on timing, so no exact split is
    // expected. What must hold in any case is that no conflict is lost from the counts, and that
    // the command and the Stopped flag agree with whether any is left.
    QCOMPARE(counts.Identical + counts.Different + counts.Unknown, std::size_t{300});
    QCOMPARE(d.view->checkConflictsAction->isEnabled(), counts.Unknown > 0);
    QCOMPARE(d.view->jobDialog->checkOutcome().Stopped, counts.Unknown > 0);
    QVERIFY(!d.view->busy());
}

void TestDataFolderView::nothingLeftToCheck() {
    TFixture f;
    // Replacing Mod.bsa removes the undecided pairs: a.dds and b.dds now come from Base.bsa alone.
    // c.dds is still in conflict, but 6 bytes against the loose 7 settles it at load, so no
    // unknown remains.
    Bsa(f.data + "/Mod.bsa", {{"textures\\x.dds", "x"}});
    TDataWindow d(f);
    d.open(f);
    QVERIFY(!d.view->checkConflictsAction->isEnabled());
    // Called as a method, since a disabled action ignores trigger(). The method has to cope by
    // itself with an empty job: one message, and no dialog.
    d.view->checkConflicts();
    QCOMPARE(d.w.platform.Messages, QStringList{"Every conflict is compared already"});
    QCOMPARE(d.w.platform.ModalDialogs, 0);
}

void TestDataFolderView::extractThisVersion_data() {
    QTest::addColumn<int>("provider");
    QTest::addColumn<QString>("content");
    // The numbers are rows of the providers list, strongest first, and each version has a text of
    // its own, so the written file shows which source it was read from.
    QTest::newRow("the winner") << 0 << "loose-c";
    QTest::newRow("a plugin's archive") << 1 << "mod version of c";
    QTest::newRow("the ini's archive") << 2 << "base-c";
}

void TestDataFolderView::extractThisVersion() {
    QFETCH(int, provider);
    QFETCH(QString, content);
    TFixture f;
    TDataWindow d(f);
    d.open(f);
    ClickFolder(*d.view, {"textures"});
    ClickFile(*d.view, QStringLiteral("c.dds"));
    // Chosen after the file, because selecting a file puts the choice back on the winner, row 0.
    // Done the other way round, all three rows of the test would extract the loose version.
    d.view->providersList->selectionModel()->setCurrentIndex(
        d.view->providersList->model()->index(provider, 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    const std::string target = f.dir / "saved.dds";
    // Just one answer is queued. The first save uses it up, so the second, made through the menu,
    // finds none and counts as cancelled.
    d.w.platform.SaveAnswers.push_back(QString::fromStdString(target));
    d.view->extractVersionButton->click();
    QCOMPARE(d.w.platform.SaveDialogPresets, QStringList{"c.dds"});
    QVERIFY2(d.w.platform.Messages.isEmpty(), qPrintable(d.w.platform.Messages.join(u'\n')));
    QCOMPARE(QString::fromStdString(ReadFile(target)), content);

    // The providers' menu does the same; a cancelled save writes nothing.
    d.w.platform.OnPopupMenu = [&](QMenu* menu) {
        QCOMPARE(menu, d.view->providersMenu);
        d.view->extractVersionAction->trigger();
    };
    // Raises the list's request for a menu directly. The handler then triggers the action while
    // the menu is up, as a user's click would.
    d.view->providersList->customContextMenuRequested(QPoint(1, 1));
    // A second preset proves that the menu action did reach the save dialog. The unchanged file
    // alone would not show that, as it would look the same had the action done nothing.
    QCOMPARE(d.w.platform.SaveDialogPresets.size(), 2);
    QCOMPARE(QString::fromStdString(ReadFile(target)), content);
}

void TestDataFolderView::extractFolderWritesWinners_data() {
    QTest::addColumn<bool>("withSubfolders");
    QTest::addColumn<int>("filter");
    QTest::addColumn<QString>("job");
    QTest::addColumn<QStringList>("written"); // path=content
    // Each file comes from its own winner: a.dds and b.dds from Mod.bsa, c.dds from the loose
    // files. Paths keep their place below Data, so the output folder receives a textures folder
    // and not bare files.
    QTest::newRow("folder") << false << int(TDataFilter::All) << "Folder: textures, 3 files"
                            << QStringList({"textures/a.dds=same", "textures/b.dds=mod-bb",
                                            "textures/c.dds=loose-c"});
    QTest::newRow("with subfolders")
        << true << int(TDataFilter::All) << "Folder: textures (with subfolders), 4 files"
        << QStringList({"textures/a.dds=same", "textures/b.dds=mod-bb", "textures/c.dds=loose-c",
                        "textures/sub/only.dds=only"});
    // Subfolders are included, yet one file is left: only.dds has a single source, and a.dds and
    // b.dds are not yet known to differ. The job text has to name the filter, since it narrows
    // what is written.
    QTest::newRow("different only") << true << int(TDataFilter::Different)
                                    << "Folder: textures (with subfolders), different only, 1 file"
                                    << QStringList({"textures/c.dds=loose-c"});
}

void TestDataFolderView::extractFolderWritesWinners() {
    QFETCH(bool, withSubfolders);
    QFETCH(int, filter);
    QFETCH(QString, job);
    QFETCH(QStringList, written);
    TFixture f;
    TDataWindow d(f);
    d.open(f);
    // Set before the folder is chosen, so the extraction starts from a view that is already
    // filtered. What gets written follows the filter and not the full contents of the folder.
    d.view->setFilter(static_cast<TDataFilter>(filter));
    ClickFolder(*d.view, {"textures"});
    const QString out = QString::fromStdString(f.dir / "out");
    QDir().mkpath(out);
    QString shownJob;
    // The extraction runs inside the click on the button. By the time this handler returns the
    // files are written and the closing message has been given.
    d.w.platform.OnModal = [&](QDialog* dialog) {
        QCOMPARE(dialog, static_cast<QDialog*>(d.view->jobDialog));
        shownJob = d.view->jobDialog->jobText();
        QVERIFY(d.view->jobDialog->outputFolderEdit->isVisible());
        d.view->jobDialog->outputFolderEdit->setText(out);
        d.view->jobDialog->extractButton->click();
    };
    d.w.platform.OnPopupMenu = [&](QMenu* menu) {
        QVERIFY(d.view->extractFolderAction->isEnabled());
        (withSubfolders ? d.view->extractWithSubfoldersAction : d.view->extractFolderAction)
            ->trigger();
        Q_UNUSED(menu);
    };
    // The tree's menu, asked for by the keyboard on the selected folder.
    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(1, 1), QPoint(1, 1));
    // Sent, not posted, so the menu, the chosen action, the dialog and the extraction are all over
    // when the call returns and the results can be checked on the next lines.
    QCoreApplication::sendEvent(d.view->folderTree->viewport(), &event);
    QCOMPARE(d.w.platform.PopupMenus, 1);
    QCOMPARE(shownJob, job);
    QCOMPARE(d.w.platform.Messages, QStringList{"Complete"});
    QStringList found;
    QDirIterator it(out, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        found << QDir(out).relativeFilePath(path) + u'=' +
                     QString::fromStdString(ReadFile(path.toStdString()));
    }
    // QDirIterator promises no order, while the expected lists are in path order.
    found.sort();
    QCOMPARE(found, written);
}

void TestDataFolderView::extractFolderAsksAboutFilesThere_data() {
    // textures\a.dds, b.dds and c.dds below the output folder.
    AddReplaceQuestionRows();
}

void TestDataFolderView::extractFolderAsksAboutFilesThere() {
    // The letters in "there" name the files that already exist in the output folder. "disk" has
    // one character each for a, b and c: N means that the winner's content must be there
    // afterwards, and anything else that the edited text must have survived.
    QFETCH(QString, there);
    QFETCH(QList<int>, answers);
    QFETCH(QString, disk);
    QFETCH(int, questions);
    QFETCH(QString, counter);
    QFETCH(QString, box);
    TFixture f;
    TDataWindow d(f);
    d.open(f);
    ClickFolder(*d.view, {"textures"});
    const QString out = QString::fromStdString(f.dir / "out");
    const std::string place = f.dir / "out/textures";
    QDir().mkpath(out);
    const std::map<QChar, std::string> winners = {
        {u'a', "same"}, {u'b', "mod-bb"}, {u'c', "loose-c"}};
    // The existing files get a text that no source contains, such as "edited a", so the check at
    // the end can tell a file that was kept from one that was written again.
    for (QChar l : there)
        Put(place + "/" + l.toLatin1() + ".dds", std::string("edited ") + l.toLatin1());
    for (int a : answers)
        d.w.platform.ReplaceAnswers.push_back(static_cast<TReplaceAnswer>(a));
    // Each question is asked on the window's thread while the run waits.
    bool onWindowThread = true, running = true;
    // The checks are gathered in flags and tested after the run, because a failing macro in here
    // would only leave the lambda. Both must hold for each question, so one bad call is enough to
    // turn a flag false for good.
    d.w.platform.OnReplaceQuestion = [&](const QString&) {
        onWindowThread = onWindowThread && QThread::currentThread() == d.view->thread();
        running = running && d.view->jobDialog->running();
    };
    QString shownCounter;
    d.w.platform.OnModal = [&](QDialog*) {
        d.view->jobDialog->outputFolderEdit->setText(out);
        d.view->jobDialog->extractButton->click();
        // Read straight after the click, while the dialog is still in its modal step, because the
        // extraction has ended by then and the counter shows its final text.
        shownCounter = d.view->jobDialog->counterLabel->text();
    };
    d.view->extractFolderAction->trigger();
    QVERIFY(onWindowThread);
    QVERIFY(running);
    QCOMPARE(d.w.platform.ReplaceQuestions.size(), questions);
    // The first question must be about the first existing file and give its full path. The other
    // questions are covered by their number and by what is on disk at the end.
    if (questions > 0)
        QVERIFY2(d.w.platform.ReplaceQuestions[0].contains(QString::fromStdString(place + "/") +
                                                           there[0] + QStringLiteral(".dds")),
                 qPrintable(d.w.platform.ReplaceQuestions[0]));
    const QString letters = QStringLiteral("abc");
    for (int i = 0; i < 3; ++i) {
        const std::string path = place + "/" + letters[i].toLatin1() + ".dds";
        const std::string want = disk[i] == u'N' ? winners.at(letters[i])
                                                 : std::string("edited ") + letters[i].toLatin1();
        QCOMPARE(ReadFile(path), want);
    }
    // Hidden files are counted too, so exactly three entries means that neither a refused nor a
    // finished replacement left a temporary file behind.
    QCOMPARE(QDir(QString::fromStdString(place)).entryList(QDir::Files | QDir::Hidden).size(), 3);
    QCOMPARE(shownCounter, counter);
    QCOMPARE(d.w.platform.Messages, QStringList{box});
}

void TestDataFolderView::closingTheExtractionStopsIt() {
    TFixture f;
    TDataWindow d(f);
    d.open(f);
    ClickFolder(*d.view, {"textures"});
    const QString out = QString::fromStdString(f.dir / "out");
    QDir().mkpath(out);
    d.w.platform.TickStep = 100; // every file is shown
    bool closed = false;
    bool visibleAfterClose = false;
    bool closedWhenMessageShown = true;
    // The order of the two conditions matters: "closed" is set only once the run is under way, so
    // a call that comes earlier does not use up the single attempt. Later calls return at once.
    d.w.platform.OnProcessMessages = [&] {
        if (!d.view->jobDialog->running() || std::exchange(closed, true)) return;
        // The close box, clicked three times.
        for (int i = 0; i < 3; ++i)
            d.view->jobDialog->close();
        visibleAfterClose = d.view->jobDialog->isVisible();
    };
    // Notes whether the dialog is still up when the closing message appears. The flag starts as
    // true, the value the test rejects, so a message that never came would fail as well.
    d.w.platform.OnMessage = [&](const QString&) {
        closedWhenMessageShown = !d.view->jobDialog->isVisible();
    };
    bool closedAfterRun = false;
    d.w.platform.OnModal = [&](QDialog*) {
        d.view->jobDialog->outputFolderEdit->setText(out);
        d.view->jobDialog->extractButton->click();
        // Read as soon as the click returns: the close that was asked for during the run has to be
        // carried out by then, without the user closing the dialog a second time.
        closedAfterRun = !d.view->jobDialog->isVisible();
    };
    d.view->extractFolderAction->trigger();
    // The dialog stays until the file under way is written; the run ends
    // there as Stop ends it, and the dialog closes after its box.
    QVERIFY(closed);
    QVERIFY(visibleAfterClose);
    QVERIFY(!closedWhenMessageShown);
    QVERIFY(closedAfterRun);
    QCOMPARE(d.w.platform.Messages, QStringList{"Canceled"});
    QDirIterator it(out, QDir::Files, QDirIterator::Subdirectories);
    int written = 0;
    for (; it.hasNext(); it.next())
        ++written;
    // Of the three files in textures only the one under way when the dialog was closed is written.
    // None means it was abandoned, and more than one means the request was noticed too late.
    QCOMPARE(written, 1);
}

void TestDataFolderView::notADataFolder() {
    TFixture f;
    const QString empty = QString::fromStdString(f.dir / "Empty");
    QDir().mkpath(empty);
    TDataWindow d(f);
    d.view->openDataFolder(empty, f.options());
    QCOMPARE(d.w.platform.Boxes.size(), 1);
    QCOMPARE(d.w.platform.Boxes[0].Icon, TMessageIcon::Error);
    // The core's own words.
    TDataFolder direct;
    // The expected message is obtained by opening the same folder without the window, so the test
    // follows the wording instead of repeating it. It also shows that the window passes the text
    // on unchanged, both in the box and in the status panel.
    const QString expected = QString::fromStdString(direct.Open(empty.toStdString(), f.options()));
    QVERIFY(direct.IsNotDataFolder());
    QCOMPARE(d.w.platform.Messages, QStringList{expected});
    QCOMPARE(d.view->statusText(), expected);
    QVERIFY(!d.view->dataFolder());
    QCOMPARE(DumpTree(*d.view), QString());
    QVERIFY(!d.view->busy());

    // The window goes on working.
    d.open(f);
    QCOMPARE(d.view->statusText(), kOpened);
}

void TestDataFolderView::exitLeavesALoadToEndAlone() {
    // Exit clicked in the main window while the Data folder is read: the
    // load goes on alone and reaches the window no more.
    TFixture f;
    TDataWindow d(f);
    d.w.platform.TickStep = 51; // every progress call shows
    d.w.platform.OnProcessMessages = [&] {
        // Exit is triggered only while the load is running and only until a termination has been
        // recorded, since this callback is invoked many times.
        if (d.view->loading() && d.w.platform.Terminations == 0) d.w.main->exitAction->trigger();
    };
    d.open(f);
    QCOMPARE(d.w.platform.Terminations, 1);
    QVERIFY(!d.view->loading());
    QVERIFY(!d.view->busy());
    QVERIFY(!d.view->dataFolder());
    // The order gives a late result every chance to do harm: first the abandoned load is allowed
    // to finish, then the events it may have queued are delivered. Only after both does an empty
    // view show that the result was dropped.
    TBackgroundWork::WaitForAbandoned();
    QCoreApplication::processEvents();
    QVERIFY(d.w.platform.Messages.isEmpty());
    QVERIFY(!d.view->dataFolder());
    QCOMPARE(DumpTree(*d.view), QString());
}

void TestDataFolderView::closingTheWindowLetsTheFolderGo() {
    TFixture f;
    TDataWindow d(f);
    d.open(f);
    QVERIFY(d.view->isVisible());
    d.view->closeAction->trigger();
    QVERIFY(!d.view->isVisible());
    // Closing releases the folder and does not merely hide the window: the pointer is empty and so
    // is the tree. Opening it again must therefore load from the start and reach the same counts.
    QVERIFY(!d.view->dataFolder());
    QCOMPARE(DumpTree(*d.view), QString());
    // Opened again, it shows the folder anew.
    d.open(f);
    QVERIFY(d.view->isVisible());
    QCOMPARE(d.view->statusText(), kOpened);
}

// ---- The open dialog ------------------------------------------------------------------

void TestDataFolderView::openDialogForgetsFoldersOfAnotherDataFolder_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("the picker before the dialog") << "picker";
    QTest::newRow("typed") << "typed";
    QTest::newRow("the dialog's Browse") << "browse";
}

void TestDataFolderView::openDialogForgetsFoldersOfAnotherDataFolder() {
    QFETCH(QString, how);
    TFixture f;
    // A second fixture has a temporary folder of its own, so its Data folder has a different path
    // although the contents match. The dialog must go by the path.
    TFixture other;
    TDataWindow d(f);
    // The dialog is driven without being shown, as its fields and options() work either way. It
    // belongs to the view, so the fields keep their values between calls.
    TDataOpenDialog& dialog = *d.view->openDialog;
    dialog.setDataFolder(f.dataFolder());
    dialog.myGamesEdit->setText(QString::fromStdString(f.myGames));
    dialog.appDataEdit->setText(QString::fromStdString(f.appData));
    // The same folder again (as the picker gives it when reopened) keeps them.
    dialog.setDataFolder(f.dataFolder() + u'/');
    QCOMPARE(dialog.options().MyGamesFolder, f.myGames);
    QCOMPARE(dialog.options().AppDataFolder, f.appData);

    // The three ways of changing the folder reach the dialog differently: through its setter,
    // through the text field, and through its own button with a queued picker answer. All of them
    // must clear the folders that belonged to the previous game.
    if (how == QLatin1String("picker")) {
        dialog.setDataFolder(other.dataFolder());
    } else if (how == QLatin1String("typed")) {
        dialog.dataFolderEdit->setText(other.dataFolder());
    } else {
        d.w.platform.FolderAnswers.push_back(other.dataFolder());
        dialog.dataFolderButton->click();
    }
    QCOMPARE(dialog.dataFolder(), other.dataFolder());
    QVERIFY(dialog.myGamesEdit->text().isEmpty());
    QVERIFY(dialog.appDataEdit->text().isEmpty());
    const TDataFolderOptions options = dialog.options();
    QCOMPARE(options.MyGamesFolder, std::string());
    QCOMPARE(options.AppDataFolder, std::string());
    QCOMPARE(dialog.myGamesEdit->placeholderText(), QStringLiteral("Found automatically"));
}

namespace {

// A mod manager's instance beside the fixture: two profiles, "Second"
// selected by ModOrganizer.ini; Default enables ModA, Second ModB.
struct TInstance {
    const std::string folder;
    // Each mod brings one texture with a name of its own, so the rows listed under textures tell
    // which profile was used: froma.dds for Default, fromb.dds for Second. The profiles'
    // plugins.txt are alike, leaving the mod lists as the only difference between them.
    explicit TInstance(const TFixture& f) : folder(f.dir / "Instance") {
        Put(folder + "/ModOrganizer.ini", "[General]\nselected_profile=@ByteArray(Second)\n");
        Put(folder + "/profiles/Default/modlist.txt", "+ModA\n-ModB\n");
        Put(folder + "/profiles/Default/plugins.txt", "*Mod.esp\n");
        Put(folder + "/profiles/Second/modlist.txt", "-ModA\n+ModB\n");
        Put(folder + "/profiles/Second/plugins.txt", "*Mod.esp\n");
        Put(folder + "/mods/ModA/textures/froma.dds", "a");
        Put(folder + "/mods/ModB/textures/fromb.dds", "b");
    }
    QString text() const { return QString::fromStdString(folder); }
};

QStringList ComboItems(const QComboBox* combo) {
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

} // namespace

void TestDataFolderView::instanceAndProfileReachTheIndex() {
    TFixture f;
    const TInstance instance(f);
    TDataWindow d(f);
    // The same dialog object that the view's Open action shows later, which is why the instance
    // chosen here is still filled in when the menu brings it up.
    TDataOpenDialog& dialog = *d.view->openDialog;
    dialog.setDataFolder(f.dataFolder());
    QVERIFY(!dialog.profileCombo->isEnabled());
    QCOMPARE(dialog.options().InstanceFolder, std::string());

    // Chosen with Browse: the profiles are listed, the selected one chosen.
    d.w.platform.FolderAnswers.push_back(instance.text());
    dialog.instanceButton->click();
    QCOMPARE(d.w.platform.FolderPickerTitles.last(),
             QStringLiteral("Choose the mod manager's instance"));
    QCOMPARE(ComboItems(dialog.profileCombo), QStringList({"Default", "Second"}));
    QCOMPARE(dialog.profileCombo->currentText(), QStringLiteral("Second"));
    QVERIFY(dialog.profileCombo->isEnabled());
    // isHidden() asks whether the label itself was hidden. As the dialog is not on screen,
    // isVisible() would be false in either case and could not tell the two apart.
    QVERIFY(dialog.instanceError->isHidden());
    TDataFolderOptions options = dialog.options();
    QCOMPARE(options.InstanceFolder, instance.folder);
    QCOMPARE(options.ProfileName, std::string("Second"));

    // Through the menu, with the other profile picked: the view is built
    // from it.
    d.w.platform.FolderAnswers.push_back(f.dataFolder());
    d.w.platform.OnModal = [&](QDialog* shown) {
        auto* open = qobject_cast<TDataOpenDialog*>(shown);
        QVERIFY(open);
        // The same Data folder: the instance chosen stays.
        QCOMPARE(open->instanceEdit->text(), instance.text());
        open->myGamesEdit->setText(QString::fromStdString(f.myGames));
        // Picks the profile that is not preselected. Had Second been kept, the test could not tell
        // whether the dialog's choice or the instance's own ini decided.
        open->profileCombo->setCurrentIndex(open->profileCombo->findText("Default"));
        open->openButton->click();
    };
    d.view->openAction->trigger();
    QVERIFY(d.view->dataFolder());
    QCOMPARE(d.view->dataFolder()->InstanceFolder(), instance.folder);
    QCOMPARE(d.view->dataFolder()->ProfileName(), std::string("Default"));
    ClickFolder(*d.view, {"textures"});
    // The Source cell names the mod a file comes from. ModB is switched off in the Default
    // profile, so its file has to be absent altogether, not merely beaten by another source.
    QCOMPARE(Cell(*d.view, "froma.dds", DataColumnSource), QStringLiteral("mod:ModA"));
    QCOMPARE(Cell(*d.view, "fromb.dds", DataColumnSource), QStringLiteral("<no row>"));

    // Another Data folder: the instance goes with the other folders.
    dialog.setDataFolder(QString::fromStdString(f.dir / "Elsewhere/Data"));
    QVERIFY(dialog.instanceEdit->text().isEmpty());
    QCOMPARE(dialog.profileCombo->count(), 0);
    QCOMPARE(dialog.options().InstanceFolder, std::string());
    QCOMPARE(dialog.options().ProfileName, std::string());
}

void TestDataFolderView::instanceThatCannotBeRead() {
    TFixture f;
    const std::string notAnInstance = f.dir / "NotAnInstance";
    Put(notAnInstance + "/readme.txt", "x");
    TDataWindow d(f);
    TDataOpenDialog& dialog = *d.view->openDialog;
    dialog.setDataFolder(f.dataFolder());
    dialog.instanceEdit->setText(QString::fromStdString(notAnInstance));
    // Setting the text from code does not emit editingFinished, which a line edit sends on Enter
    // or loss of focus, so it is raised by hand to make the dialog read the folder.
    emit dialog.instanceEdit->editingFinished();
    // The core's own words, under the picker; no profile to pick.
    const TInstanceProfiles listed = ListInstanceProfiles(notAnInstance);
    QVERIFY(!listed.Error.empty());
    QVERIFY(!dialog.instanceError->isHidden());
    QCOMPARE(dialog.instanceError->text(), QString::fromStdString(listed.Error));
    QCOMPARE(dialog.profileCombo->count(), 0);
    QVERIFY(!dialog.profileCombo->isEnabled());
    // Opened anyway, the index says the same in a box, and nothing opens.
    d.view->openDataFolder(f.dataFolder(), dialog.options(f.options()));
    QVERIFY(!d.view->dataFolder());
    QCOMPARE(d.w.platform.Messages.size(), 1);
    QVERIFY2(d.w.platform.Messages[0].contains("ModOrganizer.ini"),
             qPrintable(d.w.platform.Messages[0]));
    // Cleared, the picker empties and the error goes.
    dialog.setInstanceFolder({});
    QVERIFY(dialog.instanceError->isHidden());
    QCOMPARE(dialog.options().InstanceFolder, std::string());
}

// ---- Hashing ---------------------------------------------------------------------------

void TestDataFolderView::damagedFileIsReportedOnce() {
    // Mod.bsa's textures\b.dds claims the size of Base.bsa's but holds no
    // valid stream: comparing them fails on reading it.
    TFixture f;
    // Mod.bsa is written again with all three textures so that the counts still work out. b.dds
    // states 6 bytes, the same as Base.bsa's "base-b", so size cannot settle it and its content
    // must be read, which is where it fails.
    testbsa::WriteArchive(
        f.data + "/Mod.bsa",
        {{"textures",
          {testbsa::File("a.dds", "same"), testbsa::File("b.dds", "", true, "\x78\x9cxx", 6u),
           testbsa::File("c.dds", "mod version of c")}}},
        {.version = 104, .archiveFlags = 0x3});
    TDataWindow d(f);
    d.open(f);
    ClickFolder(*d.view, {"textures"});
    QCOMPARE(Cell(*d.view, "b.dds", DataColumnStatus), QStringLiteral("unknown"));
    // Find gives the file's index in the merged folder, and failures are looked up by that index
    // rather than by name.
    const auto b = static_cast<std::uint32_t>(d.view->dataFolder()->Find("textures\\b.dds"));

    ClickFile(*d.view, QStringLiteral("b.dds"));
    QTRY_COMPARE(Cell(*d.view, "b.dds", DataColumnStatus), QStringLiteral("unreadable"));
    QVERIFY(!d.view->busy());
    // No box: the reason is beside the providers, naming the version.
    QCOMPARE(d.w.platform.Boxes.size(), 0);
    const QString failure = d.view->failureOf(b);
    QVERIFY2(failure.startsWith(QStringLiteral("Mod.bsa: textures\\b.dds: ")), qPrintable(failure));
    QVERIFY(!failure.contains(u'\n'));
    QVERIFY(d.view->providersFailure->isVisibleTo(d.view));
    QCOMPARE(d.view->providersFailure->text(), failure);
    QVERIFY(d.view->providersLabel->text().contains(QStringLiteral(": unreadable, 2 sources")));
    // Unreadable is a count of its own. a.dds is the one file still unknown, and b.dds has left
    // that group although its contents were never compared.
    QVERIFY2(d.view->statusText().endsWith(QStringLiteral("1 unknown, 1 unreadable)")),
             qPrintable(d.view->statusText()));

    // Elsewhere, the failure line goes; back on the file, it is shown
    // again, as it was: no second report, no box.
    ClickFile(*d.view, QStringLiteral("c.dds"));
    QVERIFY(d.view->providersFailure->isHidden());
    ClickFile(*d.view, QStringLiteral("b.dds"));
    // Gives the event loop time to begin a second hashing, if selecting the file again were to ask
    // for one. With the delay at zero it would start in this wait, and without the wait the checks
    // below could run too early to notice.
    QTest::qWait(20);
    QVERIFY(!d.view->busy());
    QCOMPARE(d.w.platform.Boxes.size(), 0);
    QCOMPARE(d.view->failureOf(b), failure);
    QCOMPARE(d.view->providersFailure->text(), failure);
    QCOMPARE(Cell(*d.view, "b.dds", DataColumnStatus), QStringLiteral("unreadable"));
    // Check conflicts leaves it alone: only a.dds is compared.
    d.w.platform.OnModal = [&](QDialog* dialog) { QTRY_VERIFY(!dialog->isVisible()); };
    d.view->checkConflicts();
    QCOMPARE(d.w.platform.Boxes.size(), 0);
    // One conflict settled, which is a.dds. b.dds failed before and is not tried again, and c.dds
    // was decided by its sizes.
    QCOMPARE(d.view->jobDialog->checkOutcome().Resolved, std::size_t{1});
    QCOMPARE(d.view->failureOf(b), failure);
}

void TestDataFolderView::checkStoppedMidwayKeepsWhatWasSettled() {
    // Many conflicts of equal size, hashed on one thread; Stop at the first
    // display. What was hashed by then is settled and counted, the rest is
    // still unknown, and a second run does only the rest.
    TFixture f;
    testdata::Files one, two;
    // Adding 1000 gives every name the same number of digits. Numbers divisible by 3 differ and
    // the others match, so a finished run ends at 200 different and 400 identical, the totals
    // checked at the end.
    for (int i = 0; i < 600; ++i) {
        const std::string name = "many\\f" + std::to_string(1000 + i) + ".txt";
        one.push_back({name, std::string(4000, 'a')});
        two.push_back({name, std::string(4000, i % 3 ? 'a' : 'b')});
    }
    Bsa(f.data + "/Base.bsa", one, true);
    Bsa(f.data + "/Mod.bsa", two, true);
    TDataWindow d(f);
    // Set before the folder is opened so that the load picks it up. With a single hashing thread
    // the run is slow enough for the stop to land somewhere between the first file and the last.
    d.view->defaultOptions.Jobs = 1;
    d.open(f);
    ClickFolder(*d.view, {"many"});
    d.w.platform.TickStep = 31;
    d.w.platform.OnProcessMessages = [&] {
        if (d.view->jobDialog->running()) d.view->jobDialog->stopButton->click();
    };
    d.w.platform.OnModal = [&](QDialog* dialog) { QTRY_VERIFY(!dialog->isVisible()); };
    d.view->checkConflicts();
    const THashOutcome first = d.view->jobDialog->checkOutcome();
    QVERIFY(first.Stopped);
    const TDataCounts counts = d.view->dataFolder()->Counts();
    // Both bounds matter. With nothing settled, or with everything, the comparisons below would
    // hold trivially and would say nothing about a run that stopped halfway.
    QVERIFY2(first.Resolved > 0 && first.Resolved < 600,
             qPrintable(QString::number(first.Resolved)));
    QCOMPARE(counts.Identical + counts.Different, first.Resolved);
    QCOMPARE(counts.Unknown, 600 - first.Resolved);
    // The window says so: in the status panel, the list and the command.
    QCOMPARE(d.view->statusText(), d.view->countsText());
    QVERIFY(d.view->statusText().contains(QString::number(counts.Unknown) +
                                          QStringLiteral(" unknown)")));
    const QAbstractItemModel* list = d.view->fileList->model();
    std::size_t unknownRows = 0, differentRows = 0;
    for (int r = 0; r < list->rowCount(); ++r) {
        const QString status = list->index(r, DataColumnStatus).data().toString();
        // Each comparison adds 1 or 0. The folder "many" is the one selected, and it holds all the
        // conflicts, so the totals over its rows must equal the counts of the whole Data folder.
        unknownRows += status == QLatin1String("unknown");
        differentRows += status == QLatin1String("different");
    }
    QCOMPARE(unknownRows, counts.Unknown);
    QCOMPARE(differentRows, counts.Different);
    QVERIFY(d.view->checkConflictsAction->isEnabled());
    QVERIFY(d.w.platform.Boxes.isEmpty());

    // Takes the Stop click away so that the second run can finish. The modal handler stays, since
    // that run needs it to wait for the end.
    d.w.platform.OnProcessMessages = nullptr;
    d.view->checkConflicts();
    const THashOutcome second = d.view->jobDialog->checkOutcome();
    QVERIFY(!second.Stopped);
    // Work done before the stop is kept: the second run settles only what the first left over. Had
    // it started again from nothing, this would be 600.
    QCOMPARE(second.Resolved, 600 - first.Resolved);
    const TDataCounts after = d.view->dataFolder()->Counts();
    QCOMPARE(after.Unknown, std::size_t{0});
    QCOMPARE(after.Different, std::size_t{200});
    QCOMPARE(after.Identical, std::size_t{400});
    QVERIFY(!d.view->checkConflictsAction->isEnabled());
}

void TestDataFolderView::failedOpenKeepsTheShownFolder() {
    TFixture f;
    TDataWindow d(f);
    d.open(f);
    ClickFolder(*d.view, {"textures"});
    ClickFile(*d.view, QStringLiteral("c.dds"));
    // Holding the pointer allows an identity check afterwards: the view must keep the very same
    // object, not load an equal one again.
    const std::shared_ptr<TDataFolder> shown = d.view->dataFolder();
    const QString title = d.view->windowTitle();
    const QStringList rows = DumpRows(d.view->fileList->model());
    const QString empty = QString::fromStdString(f.dir / "Empty");
    QDir().mkpath(empty);
    d.view->openDataFolder(empty, f.options());
    QCOMPARE(d.w.platform.Boxes.size(), 1);
    QCOMPARE(d.w.platform.Boxes[0].Icon, TMessageIcon::Error);
    QCOMPARE(d.view->dataFolder(), shown);
    QCOMPARE(d.view->windowTitle(), title);
    QCOMPARE(DumpTree(*d.view), QStringLiteral("Data[meshes*,textures*[sub*]]"));
    QCOMPARE(DumpRows(d.view->fileList->model()), rows);
    // The selected file is compared by index, so a failed open must leave the selection as well as
    // the rows. The status panel keeps its counts too, and the error is seen in the box alone.
    QCOMPARE(d.view->selectedPath(), std::optional<std::uint32_t>(static_cast<std::uint32_t>(
                                         shown->Find("textures\\c.dds"))));
    QCOMPARE(d.view->statusText(), kOpened);
    QVERIFY(d.view->checkConflictsAction->isEnabled());
    QVERIFY(!d.view->busy());
}

// ---- Find and drag out -------------------------------------------------------------

void TestDataFolderView::unknownSizesLeftOutOfTheFoundTotal() {
    // Base.bsa's meshes\m.nif is compressed, and its data block lies past
    // the end of the archive: its size cannot be read.
    TFixture f;
    testbsa::Archive base = testbsa::Build(
        {{"textures", {testbsa::File("a.dds", "same"), testbsa::File("b.dds", "base-b"),
                       testbsa::File("c.dds", "base-c")}},
         {"textures\\sub", {testbsa::File("only.dds", "only")}},
         {"meshes", {testbsa::File("m.nif", "mesh", true)}}},
        {.version = 104, .archiveFlags = 0x3});
    // Index 2 is meshes, the third folder listed above, and its file 0 is m.nif. In a BSA file
    // record the 8-byte name hash and the 4-byte size come first, so byte 12 is where the data
    // offset starts. The new offset points far beyond the end of this small archive.
    testbsa::PutU32(base.bytes, base.layout.fileRecord[2][0] + 12, 0x7FFFFFF0);
    base.write(f.data + "/Base.bsa");
    TDataWindow d(f);
    d.open(f);
    DataFolderWindow& v = *d.view;
    v.setSearchDelay(0);
    v.findAction->trigger();
    v.findEdit->setText(QStringLiteral("*.nif"));
    QTRY_VERIFY(v.showingSearchResults());
    QTRY_COMPARE(v.fileList->model()->rowCount(), 2);
    QCOMPARE(Cell(v, "m.nif", DataColumnSize), QStringLiteral("?"));
    // Two files are found but just one size is known, the single byte of loose.nif. The other is
    // mentioned apart, so the total does not pass for complete.
    QCOMPARE(v.statusText(), QStringLiteral("Found 2 files, total size 1 b, 1 size unknown"));
    v.findEdit->setText(QStringLiteral("*m.nif"));
    QTRY_COMPARE(v.fileList->model()->rowCount(), 1);
    // With only the unreadable one left, the total is 0 b and the note remains, which tells it
    // from a file that really is empty.
    QCOMPARE(v.statusText(), QStringLiteral("Found 1 file, total size 0 b, 1 size unknown"));
}

void TestDataFolderView::findByRegularExpression() {
    TFixture f;
    TDataWindow d(f);
    d.open(f);
    DataFolderWindow& v = *d.view;
    v.setSearchDelay(0);
    v.findAction->trigger();
    const QAbstractItemModel* list = v.fileList->model();
    QTest::mouseClick(v.findBar->RegexButton, Qt::LeftButton);
    // After C++ escaping the pattern is ^TEXTURES\\[ab]\.dds$. It is matched against the whole
    // path, so the anchors exclude textures\sub, and the capitals find lower-case names because
    // case is ignored. Of the three textures, c.dds is outside the character class.
    v.findEdit->setText(QStringLiteral("^TEXTURES\\\\[ab]\\.dds$"));
    QTRY_VERIFY(v.showingSearchResults());
    QTRY_COMPARE(list->rowCount(), 2);
    QCOMPARE(DumpRows(list), QStringList({"a.dds|DDS|4 b|Mod.bsa|unknown|textures",
                                          "b.dds|DDS|6 b|Mod.bsa|unknown|textures"}));
    QVERIFY(v.findBar->Message->isHidden());
    // The unclosed bracket makes the pattern invalid, as happens for a moment whenever someone
    // types a class. The error is shown under the field and the two earlier results stay, instead
    // of the list being emptied.
    v.findEdit->setText(QStringLiteral("[ab"));
    QTRY_VERIFY(!v.findBar->Message->isHidden());
    QVERIFY(v.findBar->Message->text().startsWith(QStringLiteral("Bad regular expression at ")));
    QCOMPARE(list->rowCount(), 2);
}

void TestDataFolderView::findFilesInTheWholeDataFolder() {
    TFixture f;
    TDataWindow d(f);
    QVERIFY(!d.view->findAction->isEnabled());
    d.open(f);
    DataFolderWindow& v = *d.view;
    v.setSearchDelay(0);
    // meshes is selected on purpose: it contains none of the files searched for below, so finding
    // them proves that the search covers the whole Data folder and not the selected one.
    ClickFolder(v, {"meshes"});
    QCOMPARE(v.findAction->shortcut(), QKeySequence(QStringLiteral("Ctrl+F")));
    v.findAction->trigger();
    QVERIFY(!v.findBar->isHidden());
    QCOMPARE(QApplication::focusWidget(), v.findEdit);
    const QAbstractItemModel* list = v.fileList->model();

    // A text anywhere in the path, any case: the files of every folder,
    // in path order, with their folder, their source and status.
    v.findEdit->setText(QStringLiteral("S\\C"));
    QTRY_VERIFY(v.showingSearchResults());
    QCOMPARE(DumpRows(list), QStringList({"c.dds|DDS|7 b|loose|different|textures"}));
    QCOMPARE(list->headerData(DataColumnFolder, Qt::Horizontal).toString(),
             QStringLiteral("Folder"));
    // Displayed beside the name although it is the last column of the model. Keeping it last
    // leaves the numbers of the other columns unchanged when a search begins or ends.
    QCOMPARE(v.fileList->header()->visualIndex(DataColumnFolder), 1);
    QCOMPARE(v.statusText(), QStringLiteral("Found 1 file, total size 7 b"));
    v.findEdit->setText(QStringLiteral("*.dds"));
    QTRY_COMPARE(list->rowCount(), 4);
    QCOMPARE(DumpRows(list), QStringList({"a.dds|DDS|4 b|Mod.bsa|unknown|textures",
                                          "b.dds|DDS|6 b|Mod.bsa|unknown|textures",
                                          "c.dds|DDS|7 b|loose|different|textures",
                                          "only.dds|DDS|4 b|Base.bsa|single|textures\\sub"}));
    // The sum of the winning versions' sizes: 4 + 6 + 7 + 4.
    QCOMPARE(v.statusText(), QStringLiteral("Found 4 files, total size 21 b"));

    // Escape closes the bar: the folder's files again, without the column.
    QTest::keyClick(v.findEdit, Qt::Key_Escape);
    QVERIFY(v.findBar->isHidden());
    QVERIFY(!v.showingSearchResults());
    // The Folder column exists only during a search, so five columns and the rows of meshes, the
    // folder still selected in the tree, show that the normal listing is back.
    QCOMPARE(list->columnCount(), 5);
    QCOMPARE(DumpRows(list),
             QStringList({"loose.nif|NIF|1 b|loose|single", "m.nif|NIF|4 b|Base.bsa|single"}));

    // Opened again, it searches for its text again. The filter applies to
    // what was found; a found file shows its providers as a listed one does.
    v.findAction->trigger();
    QTRY_VERIFY(v.showingSearchResults());
    QCOMPARE(list->rowCount(), 4);
    v.conflictsOnlyAction->trigger();
    // only.dds has one source and drops out, which takes the total from 21 to 17 bytes. The filter
    // narrows the results in place and the search stays on.
    QCOMPARE(list->rowCount(), 3);
    QVERIFY(v.showingSearchResults());
    QCOMPARE(v.statusText(), QStringLiteral("Found 3 files, total size 17 b"));
    ClickFile(v, QStringLiteral("c.dds"));
    QCOMPARE(v.providersList->model()->rowCount(), 3);
    v.conflictsOnlyAction->trigger();
    QCOMPARE(list->rowCount(), 4);

    // A click in the tree ends a search; closing the folder, as well.
    ClickFolder(v, {"textures"});
    QVERIFY(v.findBar->isHidden());
    QCOMPARE(list->rowCount(), 3);
    QCOMPARE(list->columnCount(), 5);
    v.findAction->trigger();
    QTRY_VERIFY(v.showingSearchResults());
    // Closed in the middle of a search, so the results have to go with the folder they refer to,
    // and Find is switched off until another folder is opened.
    v.closeDataFolder();
    QVERIFY(v.findBar->isHidden());
    QVERIFY(!v.showingSearchResults());
    QVERIFY(!v.findAction->isEnabled());
}

void TestDataFolderView::dragOutWritesTheWinner() {
    TFixture f;
    const QString temp = QString::fromStdString(f.dir / "temp");
    QDir().mkdir(temp);
    // Set before the window exists, so that the drag folders are made below the fixture and can be
    // searched for there once the window is gone.
    qputenv("TEMP", temp.toUtf8());
    {
        // The window lives in a block of its own because its destruction is part of the test: the
        // check after the block looks for what it left behind.
        TDataWindow d(f);
        d.open(f);
        ClickFolder(*d.view, {"textures"});
        ClickFile(*d.view, QStringLiteral("c.dds"));
        // The last of three versions, as the providers panel shows it: the
        // drag offers the winner whichever is selected there.
        d.view->providersList->selectionModel()->setCurrentIndex(
            d.view->providersList->model()->index(2, 0),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // Runs through to the end of the drag: the file is written first and the drag then offers
        // its path. The platform records the offered URLs, so no real drop is needed.
        d.view->dragSelectedFile();
        QVERIFY(d.w.platform.Messages.isEmpty());
        QCOMPARE(d.w.platform.DraggedUrls.size(), 1);
        const QList<QUrl> urls = d.w.platform.DraggedUrls[0];
        QCOMPARE(urls.size(), 1);
        const QString file = urls[0].toLocalFile();
        QCOMPARE(QFileInfo(file).fileName(), QStringLiteral("c.dds"));
        QCOMPARE(QString::fromUtf8(ReadAll(file)), QStringLiteral("loose-c"));
        // Alone in a folder of the drag's own, below the program's
        // temporary folder.
        const std::vector<std::string> folders = d.view->dragFolders();
        QCOMPARE(folders.size(), std::size_t{1});
        const QString folder = QString::fromStdString(folders[0]);
        QVERIFY2(folder.startsWith(temp + u'/'), qPrintable(folder));
        QCOMPARE(QFileInfo(file).absolutePath(), folder);
        // Hidden entries are included, so nothing else, not even a leftover of the writing, may
        // lie in the folder beside the file.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{"c.dds"});
        // An archive's winner is written from the archive.
        ClickFile(*d.view, QStringLiteral("b.dds"));
        d.view->dragSelectedFile();
        QCOMPARE(d.w.platform.DraggedUrls.size(), 2);
        QCOMPARE(QString::fromUtf8(ReadAll(d.w.platform.DraggedUrls[1][0].toLocalFile())),
                 QStringLiteral("mod-bb"));
        QVERIFY(!d.view->busy());
        // Let go while the file was written: no drag, and no folder left.
        d.w.platform.HeldButtons = Qt::NoButton;
        d.view->dragSelectedFile();
        QCOMPARE(d.w.platform.DraggedUrls.size(), 2);
        // Two folders, from the two drags that took place. The folder made for the third was
        // removed at once, while the earlier ones stay as long as the window does, because a drop
        // target may still be reading from them.
        QCOMPARE(d.view->dragFolders().size(), std::size_t{2});
    }
    // The window gone, so are the drags' folders.
    QDirIterator left(temp, {QStringLiteral("drag-*")}, QDir::Dirs | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    // Searched through all levels, since the drag folders need not lie directly in the temporary
    // folder. Not one may remain.
    QVERIFY(!left.hasNext());
    qunsetenv("TEMP");
}

// Supplies main() with the application object that the widgets need and runs the test class. The
// .moc file has to be included after it in this source, because a class with Q_OBJECT declared in
// a .cpp file has no header for the meta-object code to be built from.
QTEST_MAIN(TestDataFolderView)
#include "DataFolderViewTest.moc"
