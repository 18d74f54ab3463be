// SPDX-License-Identifier: GPL-3.0-or-later
// Opening the Data folder (read on a worker, the window live meanwhile),
// closing it, and what the window says of it: its counts and its notes.
#include "DataFolderWindow.h"

#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QStyle>

#include "BackgroundWork.h"
#include "CoreText.h"
#include "DataOpenDialog.h"
#include "DataSearch.h"
#include "NumberText.h"
#include "Platform.h"

namespace {

// A folder as the window shows it: below the home folder as "~/...", its
// control characters spelled out.
QString ShownFolder(const QString& Folder) {
    const QString home = QDir::homePath();
    if (home.size() > 1 && Folder.startsWith(home + u'/'))
        return u'~' + PrintableName(Folder.mid(home.size()));
    return PrintableName(QDir::toNativeSeparators(Folder));
}

// The notes bar shows this many lines; all of them are in its tooltip.
constexpr int kShownNoteLines = 7;

} // namespace

// What an open works with on the loading thread. The job owns all of it, so
// that an open left to end alone (the program is ending) touches nothing
// of the window.
struct DataFolderWindow::LoadJob {
    std::shared_ptr<TDataFolder> data = std::make_shared<TDataFolder>();
    std::string folder;
    TDataFolderOptions options;
    QString rootText;
    std::string result;
    std::unique_ptr<TDataNode> root;
};

void DataFolderWindow::chooseAndOpen() {
    if (busy()) return;
    const QString start =
        !lastFolder_.isEmpty() && QFileInfo(lastFolder_).isDir() ? lastFolder_ : QDir::homePath();
    const std::optional<QString> folder =
        platform_.BrowseForFolder(this, QStringLiteral("Choose the game's Data folder"), start);
    if (!folder || folder->isEmpty()) return;
    openDialog->setDataFolder(*folder);
    int answer = 0;
    {
        TBusyScope busy(busyDepth_);
        dialogOpen_ = true;
        answer = platform_.ShowModal(openDialog);
        dialogOpen_ = false;
    }
    if (answer != QDialog::Accepted || openDialog->dataFolder().isEmpty()) return;
    openDataFolder(openDialog->dataFolder(), openDialog->options(defaultOptions));
}

void DataFolderWindow::openDataFolder(const QString& Folder, const TDataFolderOptions& Options) {
    if (busy()) return;
    show();
    raise();
    activateWindow();
    bool opened = false;
    {
        TBusyScope busy(busyDepth_);
        TLoadingScope loading(loading_);
        abandoned_ = false;
        // The folder shown stays until the new one is read: a folder that
        // cannot be read leaves it in place.
        const QString shownTitle = windowTitle();
        guarded([&] {
            lastFolder_ = Folder;
            setWindowTitle(QStringLiteral("Data folder: ") + ShownFolder(Folder));
            setStatus(QStringLiteral("Reading the Data folder ") + QuotedName(Folder) +
                      QStringLiteral("... please wait"));

            auto job = std::make_shared<LoadJob>();
            job->folder = Folder.toStdString();
            job->options = Options;
            job->rootText = QDir(Folder).dirName();
            if (job->rootText.isEmpty()) job->rootText = Folder;
            enableCommands();
            const bool ended = RunLoad(platform_, work_, [job, this](TLoadReport& Report) {
                job->result = job->data->Open(
                    job->folder, job->options,
                    [&](std::uint64_t Done, std::uint64_t Total, std::string_view Current) {
                        Report.Progress([&] {
                            setStatus(QStringLiteral("Reading ") + QuotedName(Current) +
                                      QStringLiteral(", ") + QString::number(Done) +
                                      QStringLiteral(" of ") + QString::number(Total));
                        });
                    });
                if (!job->result.empty()) return;
                Report.Step(
                    [&] { setStatus(QStringLiteral("Building the folder tree... please wait")); });
                job->root = BuildDataTree(*job->data, job->rootText);
            });
            // Left to end alone (the program is ending): nothing more goes
            // into the window.
            if (!ended || abandoned_) return;
            if (!job->result.empty()) {
                const QString message = FromCore(job->result);
                setWindowTitle(shownTitle);
                if (data_)
                    showCounts();
                else
                    setStatus(message);
                platform_.ShowMessage({message, TMessageIcon::Error, {}});
                return;
            }
            // The folder shown before goes; the work under way, if any,
            // keeps its own share of it.
            find_->End();
            clearViews();
            data_.reset();
            dataDir_ = Folder;
            showOpened(*job);
            dataSearch->SetData(data_);
            opened = true;
        });
    }
    if (opened) showSelectedFolder();
}

void DataFolderWindow::showOpened(LoadJob& Job) {
    data_ = std::move(Job.data);
    if (const TGameProfile* game = data_->Game())
        setWindowTitle(windowTitle() + QStringLiteral(" (") + FromCore(game->Name) + u')');
    treeModel->SetRoot(std::move(Job.root));
    const QModelIndex root = treeFilter->IndexFromNode(treeModel->Root());
    folderTree->expand(root);
    folderTree->selectionModel()->setCurrentIndex(root, QItemSelectionModel::ClearAndSelect);
    showNotes();
    showCounts();
    folderTree->setFocus(Qt::OtherFocusReason);
}

void DataFolderWindow::closeDataFolder() {
    if (busy()) return;
    forgetDataFolder();
}

void DataFolderWindow::forgetDataFolder() {
    find_->End();
    dataSearch->SetData(nullptr);
    clearViews();
    data_.reset();
    setWindowTitle(QStringLiteral("Data folder"));
    setStatus(QStringLiteral("Ready"));
    enableCommands();
}

QString DataFolderWindow::countsText() const {
    if (!data_) return {};
    const TDataCounts counts = data_->Counts();
    auto count = [](std::size_t Value, const char* Singular, const char* Plural) {
        return FormatCount(static_cast<std::int64_t>(Value), Singular, Plural);
    };
    return count(counts.Sources, "source", "sources") + QStringLiteral(", ") +
           count(counts.Files, "file", "files") + QStringLiteral(", ") +
           count(counts.Conflicts, "conflict", "conflicts") + QStringLiteral(" (") +
           count(counts.Identical, "identical", "identical") + QStringLiteral(", ") +
           count(counts.Different, "different", "different") + QStringLiteral(", ") +
           count(counts.Unknown, "unknown", "unknown") +
           (counts.Unreadable > 0
                ? QStringLiteral(", ") + count(counts.Unreadable, "unreadable", "unreadable")
                : QString()) +
           u')';
}

void DataFolderWindow::showNotes() {
    if (!data_) {
        notesText_.clear();
        notesBar->hide();
        return;
    }
    // The rules applied and where the ini files and Plugins.txt were read
    // from, then the index's notes.
    QStringList lines;
    const TGameProfile* game = data_->Game();
    lines << (game ? FromCore(game->Name) + (game->Exact ? QStringLiteral(" (rules checked)")
                                                         : QStringLiteral(" (best-effort rules)"))
                   : QStringLiteral("Unknown game"));
    auto folderLine = [](const char* What, const std::string& Folder) {
        return QString::fromLatin1(What) +
               (Folder.empty() ? QStringLiteral("none found") : ShownFolder(FromCore(Folder)));
    };
    lines << folderLine("Ini files: ", data_->MyGamesFolder());
    lines << folderLine("Plugins.txt: ", data_->AppDataFolder());
    bool warning = false;
    for (const TDataNote& note : data_->Notes()) {
        lines << FromCore(note.Text);
        warning = warning || note.Level == TNoteLevel::Warning;
    }
    notesText_ = lines.join(u'\n');
    QStringList shown = lines.mid(0, kShownNoteLines);
    if (lines.size() > kShownNoteLines)
        shown << QStringLiteral("... and ") + QString::number(lines.size() - kShownNoteLines) +
                     QStringLiteral(" more (the tooltip has them all)");
    notesLabel->setText(shown.join(u'\n'));
    notesBar->setToolTip(notesText_);
    // Pale backgrounds with dark text, readable whatever the desktop's colours.
    notesBar->setStyleSheet(
        warning
            ? QStringLiteral("QFrame#notesBar { background: #fff4ce; border: 1px solid #d9b650; }"
                             " QLabel { color: #1f1f1f; }")
            : QStringLiteral("QFrame#notesBar { background: #e9f1fa; border: 1px solid #9cb8d8; }"
                             " QLabel { color: #1f1f1f; }"));
    const int side = notesLabel->fontMetrics().height();
    notesIcon->setPixmap(style()
                             ->standardIcon(warning ? QStyle::SP_MessageBoxWarning
                                                    : QStyle::SP_MessageBoxInformation)
                             .pixmap(side, side));
    notesBar->show();
}
