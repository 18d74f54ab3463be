// SPDX-License-Identifier: GPL-3.0-or-later
// Shared set-up for the window tests: archives written in code, a main
// window wired to the recording platform, and readable dumps of its views.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QAbstractItemModel>
#include <QByteArray>
#include <QFile>
#include <QItemSelectionModel>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTreeView>

#include "AboutDialog.h"
#include "BsaWriter.h"
#include "DataFolder.h"
#include "DataFolderWindow.h"
#include "DataList.h"
#include "ExtractDialog.h"
#include "FileList.h"
#include "FolderTree.h"
#include "MainWindow.h"
#include "Settings.h"
#include "TempDir.h"
#include "RecordingPlatform.h"

namespace uitest {

// The rows of a table of answers to the question about a file already
// there: files a, b and c (their names in "there" already on disk, edited
// in an earlier run); the answers, in order; then per file N for the new
// content, O for the edited one; the questions asked, the counter and the
// closing box. Both windows' extractions run it.
inline void AddReplaceQuestionRows() {
    QTest::addColumn<QString>("there");
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<QString>("disk");
    QTest::addColumn<int>("questions");
    QTest::addColumn<QString>("counter");
    QTest::addColumn<QString>("box");
    using A = TReplaceAnswer;
    const auto list = [](std::initializer_list<A> answers) {
        QList<int> out;
        for (A a : answers)
            out << static_cast<int>(a);
        return out;
    };
    QTest::newRow("Replace each") << "abc" << list({A::Replace, A::Replace, A::Replace}) << "NNN"
                                  << 3 << "Extracted 3 of 3 files"
                                  << "Complete";
    QTest::newRow("Skip each") << "abc" << list({A::Skip, A::Skip, A::Skip}) << "OOO" << 3
                               << "Extracted 0 of 3 files, 3 skipped"
                               << "Complete";
    QTest::newRow("Replace all") << "abc" << list({A::ReplaceAll}) << "NNN" << 1
                                 << "Extracted 3 of 3 files"
                                 << "Complete";
    QTest::newRow("Skip all") << "abc" << list({A::SkipAll}) << "OOO" << 1
                              << "Extracted 0 of 3 files, 3 skipped"
                              << "Complete";
    QTest::newRow("Stop") << "abc" << list({A::Stop}) << "OOO" << 1 << "Extracted 0 of 3 files"
                          << "Canceled";
    QTest::newRow("Skip, then Replace all") << "abc" << list({A::Skip, A::ReplaceAll}) << "ONN" << 2
                                            << "Extracted 2 of 3 files, 1 skipped"
                                            << "Complete";
    QTest::newRow("Replace, then Stop")
        << "abc" << list({A::Replace, A::Stop}) << "NOO" << 2 << "Extracted 1 of 3 files"
        << "Canceled";
    QTest::newRow("only b there, skipped")
        << "b" << list({A::Skip}) << "NON" << 1 << "Extracted 2 of 3 files, 1 skipped"
        << "Complete";
    QTest::newRow("none there: no question")
        << "" << list({}) << "NNN" << 0 << "Extracted 3 of 3 files"
        << "Complete";
}

// A file's whole content, or "<missing>" when it cannot be read.
inline QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

inline QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Writes the folders as an archive into dir under name; returns its path.
inline QString WriteArchive(const TempDir& dir, const std::string& name,
                            const std::vector<testbsa::Folder>& folders,
                            const testbsa::Options& options = {}) {
    const std::string path = dir / name;
    testbsa::WriteFile(path, testbsa::Build(folders, options).bytes);
    return QString::fromStdString(path);
}

inline testbsa::Folder MakeFolder(const std::string& name, std::vector<std::string> files) {
    testbsa::Folder folder{name, {}};
    for (std::string& file : files)
        folder.files.push_back({file, "content of " + file, {}, {}, {}});
    return folder;
}

// The main window and its dialogs on a recording platform; with settings,
// the window remembers what it is told to there.
struct TWindow {
    TRecordingPlatform platform;
    std::unique_ptr<MainWindow> main;
    ExtractDialog* extract = nullptr;
    AboutDialog* about = nullptr;

    explicit TWindow(TWindowSettings* settings = nullptr) {
        main = std::make_unique<MainWindow>(platform, settings);
        extract = new ExtractDialog(platform, main.get());
        about = new AboutDialog(platform, main.get());
        main->setDialogs(extract, about);
    }
};

// Data folder options that read only what a test wrote under dir: the ini
// files in MyGames, Plugins.txt in AppData, no Steam library, the hash
// cache under dir.
inline TDataFolderOptions FixtureDataOptions(const TempDir& dir, const std::string& myGames,
                                             const std::string& appData) {
    TDataFolderOptions o;
    o.MyGamesFolder = myGames;
    o.AppDataFolder = appData;
    o.SteamRoots = {dir / "no-steam"};
    o.HashCacheFile = dir / "cache/hashes";
    return o;
}

// The window's Data folder view, set to look for no Steam library and to
// keep its hash cache under dir.
inline DataFolderWindow* FixtureDataView(TWindow& w, const TempDir& dir) {
    DataFolderWindow* view = w.main->dataFolderWindow();
    view->defaultOptions.SteamRoots = {dir / "no-steam"};
    view->defaultOptions.HashCacheFile = dir / "cache/hashes";
    return view;
}

// Makes the Data folder list's row with the file name current, as a click
// does.
inline void ClickFile(DataFolderWindow& view, const QString& name) {
    const QAbstractItemModel* model = view.fileList->model();
    for (int r = 0; r < model->rowCount(); ++r) {
        if (model->index(r, DataColumnName).data().toString() != name) continue;
        view.fileList->selectionModel()->setCurrentIndex(
            model->index(r, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        return;
    }
    QFAIL(qPrintable(QStringLiteral("no row ") + name));
}

// "text" for a node, "text*" when it refers to a folder, children in brackets.
inline QString DumpNode(const TTreeNode& node) {
    QString out = node.Text;
    if (node.Data) out += u'*';
    if (!node.Children.empty()) {
        QStringList children;
        for (const auto& child : node.Children)
            children << DumpNode(*child);
        out += u'[' + children.join(u',') + u']';
    }
    return out;
}

inline QString DumpTree(const MainWindow& window) {
    QStringList top;
    for (const auto& node : window.folderTreeModel->TopNodes())
        top << DumpNode(*node);
    return top.join(u';');
}

// Finds a node by its path of texts below the root ("a", "b" ...).
inline TTreeNode* NodeAt(const MainWindow& window, const QStringList& path) {
    if (window.folderTreeModel->TopNodes().empty()) return nullptr;
    TTreeNode* node = window.folderTreeModel->TopNodes().front().get();
    for (const QString& text : path) {
        TTreeNode* next = node->FindChild(text);
        if (!next) return nullptr;
        node = next;
    }
    return node;
}

// Selects a node as a left click or the keyboard would.
inline void SelectNode(MainWindow& window, const TTreeNode* node) {
    window.folderTree->selectionModel()->setCurrentIndex(
        window.folderTreeModel->IndexFromNode(node), QItemSelectionModel::ClearAndSelect);
}

// Selects the node and runs the tree's click.
inline void ClickNode(MainWindow& window, const QStringList& path) {
    SelectNode(window, NodeAt(window, path));
    window.showSelectedFolder();
}

// One line per row, the columns joined by '|'.
inline QStringList DumpList(const MainWindow& window) {
    QStringList rows;
    const QAbstractItemModel* model = window.fileList->model();
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < model->columnCount(); ++c)
            cells << model->index(r, c).data(Qt::DisplayRole).toString();
        rows << cells.join(u'|');
    }
    return rows;
}

// Selects the list's rows (and only those).
inline void SelectRows(MainWindow& window, const std::vector<int>& rows) {
    QItemSelectionModel* selection = window.fileList->selectionModel();
    selection->clearSelection();
    for (int row : rows)
        selection->select(window.fileList->model()->index(row, 0),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

} // namespace uitest
