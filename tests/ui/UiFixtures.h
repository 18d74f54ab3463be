// Shared set-up for the window tests: archives written in code, a main
// window wired to the recording platform, and readable dumps of its views.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QAbstractItemModel>
#include <QItemSelectionModel>
#include <QString>
#include <QStringList>
#include <QTreeView>

#include "About.h"
#include "BsaWriter.h"
#include "ExtractForm.h"
#include "FileList.h"
#include "FolderTree.h"
#include "TempDir.h"
#include "Unit1.h"
#include "platform/RecordingPlatform.h"

namespace uitest {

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
    for (std::string& file : files) folder.files.push_back({file, "content of " + file, {}, {}, {}});
    return folder;
}

// The main window and its dialogs on a recording platform.
struct TWindow {
    TRecordingPlatform platform;
    std::unique_ptr<TMainForm> form;
    TExtractFrm* extract = nullptr;
    TAboutFrm* about = nullptr;

    TWindow() {
        form = std::make_unique<TMainForm>(platform);
        extract = new TExtractFrm(platform, form.get());
        about = new TAboutFrm(platform, form.get());
        form->SetDialogs(extract, about);
    }
};

// "text" for a node, "text*" when it refers to a folder, children in brackets.
inline QString DumpNode(const TTreeNode& node) {
    QString out = node.Text;
    if (node.Data) out += u'*';
    if (!node.Children.empty()) {
        QStringList children;
        for (const auto& child : node.Children) children << DumpNode(*child);
        out += u'[' + children.join(u',') + u']';
    }
    return out;
}

inline QString DumpTree(const TMainForm& form) {
    QStringList top;
    for (const auto& node : form.FoldersModel->TopNodes()) top << DumpNode(*node);
    return top.join(u';');
}

// Finds a node by its path of texts below the root ("a", "b" ...).
inline TTreeNode* NodeAt(const TMainForm& form, const QStringList& path) {
    if (form.FoldersModel->TopNodes().empty()) return nullptr;
    TTreeNode* node = form.FoldersModel->TopNodes().front().get();
    for (const QString& text : path) {
        TTreeNode* next = node->FindChild(text);
        if (!next) return nullptr;
        node = next;
    }
    return node;
}

// Selects a node as a left click or the keyboard would.
inline void SelectNode(TMainForm& form, const TTreeNode* node) {
    form.FoldersTree->selectionModel()->setCurrentIndex(form.FoldersModel->IndexFromNode(node),
                                                         QItemSelectionModel::ClearAndSelect);
}

// Selects the node and runs the tree's click.
inline void ClickNode(TMainForm& form, const QStringList& path) {
    SelectNode(form, NodeAt(form, path));
    form.FoldersTreeClick();
}

// One line per row, the columns joined by '|'.
inline QStringList DumpList(const TMainForm& form) {
    QStringList rows;
    const QAbstractItemModel* model = form.FilesList->model();
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < model->columnCount(); ++c)
            cells << model->index(r, c).data(Qt::DisplayRole).toString();
        rows << cells.join(u'|');
    }
    return rows;
}

// Selects the list's rows (and only those).
inline void SelectRows(TMainForm& form, const std::vector<int>& rows) {
    QItemSelectionModel* selection = form.FilesList->selectionModel();
    selection->clearSelection();
    for (int row : rows)
        selection->select(form.FilesList->model()->index(row, 0),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

} // namespace uitest
