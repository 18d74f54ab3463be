#include "MainWindow.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <set>
#include <stdexcept>
#include <thread>

#include <sys/stat.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include "AboutDialog.h"
#include "Artwork.h"
#include "BackgroundWork.h"
#include "CommandLine.h"
#include "DataFolderWindow.h"
#include "DragOut.h"
#include "ExtractDialog.h"
#include "ExtractOne.h"
#include "FileList.h"
#include "FileSearch.h"
#include "FolderTree.h"
#include "Settings.h"
#include "ShowErrors.h"
#include "StatusPanel.h"
#include "platform/Platform.h"

namespace {

QString FromCore(std::string_view Text) {
    return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
}

// Runs one entry's extraction; damaged data fails it with a message that
// names the entry, instead of the codec's bare words.
template <class TExtraction>
void ExtractNamingDamage(const TBSAFile& File, TBSAExtractResult& Result,
                         TExtraction&& Extraction) {
    try {
        Extraction();
    } catch (const EZLibError& e) {
        Result.Success = false;
        Result.ErrorMsg = File.ArchivePath() + ": " + e.what();
    } catch (const ERangeError& e) {
        Result.Success = false;
        Result.ErrorMsg = File.ArchivePath() + ": " + e.what();
    }
}

// What the extraction dialog says of a run over Files, the list's selection.
QString SelectedFilesText(const std::vector<const TBSAFile*>& Files) {
    const bool oneFolder = std::all_of(Files.begin(), Files.end(), [&](const TBSAFile* file) {
        return file->Folder() == Files.front()->Folder();
    });
    return Files.size() == 1 ? QStringLiteral("File: ") + FromCore(Files.front()->ArchivePath())
           : oneFolder
               ? QStringLiteral("Selected files of ") + FromCore(Files.front()->FolderName())
               : QStringLiteral("Selected files of several folders");
}

} // namespace

// ---- Construction -----------------------------------------------------------------

const QString MainWindow::openDialogFilter =
    QStringLiteral("Archives (*.bsa *.ba2);;All files (*)");

struct MainWindow::BusyScope : TBusyScope {
    explicit BusyScope(MainWindow& Window) : TBusyScope(Window.busyDepth_) {}
};

// What an open works with on the loading thread. The job owns all of it, so
// that an open abandoned when the program ends (a read that never returns)
// can go on alone without touching the window.
struct MainWindow::LoadJob {
    std::unique_ptr<TBSA> previous;
    std::unique_ptr<TBSA> archive = std::make_unique<TBSA>();
    std::string fileName;
    std::string result;
    std::unique_ptr<TTreeNode> root;
    // The tick of the last progress display; read on the loading thread,
    // written on the window's thread while the load waits.
    std::uint32_t lastTick = 0;
};

MainWindow::MainWindow(TPlatform& Platform, TWindowSettings* Settings, QWidget* Parent)
    : QMainWindow(Parent), platform_(Platform), settings_(Settings) {
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("Pelkran by Vostrel     v1.0"));
    setWindowIcon(ProgramIcon());
    setFont(FormFont(11));

    QFileIconProvider icons;
    treeImages = {icons.icon(QAbstractFileIconProvider::File),
                  icons.icon(QAbstractFileIconProvider::Folder)};
    menuImages = MenuPictures();

    // Main menu. The '&' marks the access keys that Alt reaches; the
    // shortcuts are shown beside the items.
    fileMenu = menuBar()->addMenu(QStringLiteral("&File"));
    openArchiveAction = fileMenu->addAction(menuImages[0], QStringLiteral("&Open"));
    openArchiveAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
    openDataFolderAction =
        fileMenu->addAction(treeImages[1], QStringLiteral("Open &Data folder..."));
    openDataFolderAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+O")));
    closeArchiveAction = fileMenu->addAction(menuImages[1], QStringLiteral("&Close"));
    closeArchiveAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+W")));
    findAction = fileMenu->addAction(QStringLiteral("&Find..."));
    findAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+F")));
    recentArchivesMenu = fileMenu->addMenu(QStringLiteral("&Recent archives"));
    recentArchivesMenu->setToolTipsVisible(true);
    fileMenuSeparator = fileMenu->addSeparator();
    exitAction = fileMenu->addAction(menuImages[2], QStringLiteral("E&xit"));
    exitAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    aboutAction = menuBar()->addAction(QStringLiteral("&About"));
    connect(openArchiveAction, &QAction::triggered, this, &MainWindow::chooseAndOpenArchive);
    connect(openDataFolderAction, &QAction::triggered, this, &MainWindow::chooseAndOpenDataFolder);
    connect(closeArchiveAction, &QAction::triggered, this, &MainWindow::closeArchive);
    connect(findAction, &QAction::triggered, this, &MainWindow::showFindBar);
    connect(exitAction, &QAction::triggered, this, &MainWindow::exitProgram);
    connect(aboutAction, &QAction::triggered, this, &MainWindow::showAbout);

    // Tree and list either side of the splitter.
    splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setHandleWidth(3);
    splitter->setChildrenCollapsible(false);

    folderTreeModel = new TFolderTreeModel(this);
    folderTreeModel->SetImages(treeImages);
    folderTree = new TFolderTreeView(splitter);
    folderTree->setObjectName(QStringLiteral("folderTree"));
    folderTree->setModel(folderTreeModel);
    folderTree->setHeaderHidden(true);
    // One column as wide as its widest shown name: a scroll bar appears
    // when names are wider than the pane.
    folderTree->header()->setStretchLastSection(false);
    folderTree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    folderTree->setIndentation(19);
    folderTree->setUniformRowHeights(true);
    folderTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    folderTree->setSelectionMode(QAbstractItemView::SingleSelection);
    folderTree->setSortingEnabled(false);
    connect(folderTree, &TFolderTreeView::Clicked, this, [this] {
        keyboardFill_->stop();
        showSelectedFolder();
    });
    connect(folderTree, &TFolderTreeView::ContextMenuRequested, this,
            &MainWindow::popUpFolderTreeMenu);
    connect(folderTree, &TFolderTreeView::DragStarted, this, &MainWindow::dragSelectedFolder);
    // Keys that repeat move the selection on; the list follows once they rest.
    keyboardFill_ = new QTimer(this);
    keyboardFill_->setSingleShot(true);
    keyboardFill_->setInterval(250);
    connect(keyboardFill_, &QTimer::timeout, this, &MainWindow::fillAfterKeyboardMove);
    connect(folderTree, &TFolderTreeView::MovedByKeyboard, keyboardFill_,
            qOverload<>(&QTimer::start));
    connect(folderTree, &TFolderTreeView::EnterPressed, this, [this] {
        if (busy()) return;
        keyboardFill_->stop();
        folderTree->expand(folderTree->currentIndex());
        showSelectedFolder();
    });

    fileListModel = new TFileListModel(this);
    fileListModel->SetImage(treeImages[0]);
    // Right of the splitter: the find bar, hidden until asked for, above
    // the list.
    auto* listPane = new QWidget(splitter);
    auto* listLayout = new QVBoxLayout(listPane);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    findBar = new QWidget(listPane);
    findBar->setObjectName(QStringLiteral("findBar"));
    auto* findLayout = new QHBoxLayout(findBar);
    findLayout->setContentsMargins(2, 2, 2, 2);
    findEdit = new QLineEdit(findBar);
    findEdit->setObjectName(QStringLiteral("findEdit"));
    findEdit->setPlaceholderText(
        QStringLiteral("Find files by path: text, or a pattern with * and ?"));
    findEdit->setClearButtonEnabled(true);
    findCloseButton = new QToolButton(findBar);
    findCloseButton->setObjectName(QStringLiteral("findCloseButton"));
    findCloseButton->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    findCloseButton->setToolTip(QStringLiteral("Close the find bar (Escape)"));
    findCloseButton->setAutoRaise(true);
    findLayout->addWidget(findEdit, 1);
    findLayout->addWidget(findCloseButton);
    findBar->hide();
    listLayout->addWidget(findBar);
    fileList = new TFileListView(listPane);
    listLayout->addWidget(fileList, 1);
    fileSearch = new TFileSearch(this);
    fileSearch->Found = [this](TSearchResult& Result) { showSearchResult(Result); };
    searchDelay_ = new QTimer(this);
    searchDelay_->setSingleShot(true);
    searchDelay_->setInterval(150);
    connect(searchDelay_, &QTimer::timeout, this, &MainWindow::searchNow);
    connect(findEdit, &QLineEdit::textChanged, searchDelay_, qOverload<>(&QTimer::start));
    connect(findCloseButton, &QToolButton::clicked, this, &MainWindow::hideFindBar);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), findBar);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &MainWindow::hideFindBar);
    fileList->setObjectName(QStringLiteral("fileList"));
    fileList->setModel(fileListModel);
    fileList->setRootIsDecorated(false);
    fileList->setItemsExpandable(false);
    fileList->setUniformRowHeights(true);
    fileList->setAllColumnsShowFocus(true);
    fileList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    fileList->setSelectionBehavior(QAbstractItemView::SelectRows);
    fileList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    fileList->setSortingEnabled(false);
    fileList->setContextMenuPolicy(Qt::CustomContextMenu);
    fileList->installEventFilter(this);
    QHeaderView* header = fileList->header();
    header->setStretchLastSection(false);
    header->setSectionsMovable(false);
    // A click on a header sorts by that column, a second one reverses; the
    // list keeps the window's own order until the first click.
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(false);
    connect(header, &QHeaderView::sectionClicked, this, &MainWindow::sortFileList);
    for (std::size_t i = 0; i < TFileListModel::Columns.size(); ++i) {
        header->setSectionResizeMode(static_cast<int>(i), QHeaderView::Interactive);
        header->resizeSection(static_cast<int>(i), TFileListModel::Columns[i].Width);
    }

    splitter->addWidget(folderTree);
    splitter->addWidget(listPane);
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    setCentralWidget(splitter);
    setAcceptDrops(true);
    setTabOrder(folderTree, fileList);

    // Context menus.
    folderTreeMenu = new QMenu(this);
    extractFolderAction =
        folderTreeMenu->addAction(menuImages[3], QStringLiteral("&Extract folder"));
    extractWithSubfoldersAction =
        folderTreeMenu->addAction(menuImages[4], QStringLiteral("Extract with &subfolders"));
    fileListMenu = new QMenu(this);
    openFileAction = fileListMenu->addAction(menuImages[5], QStringLiteral("&Open"));
    saveFileAsAction = fileListMenu->addAction(menuImages[6], QStringLiteral("Save &As..."));
    extractFilesAction =
        fileListMenu->addAction(menuImages[3], QStringLiteral("&Extract selected file(s)"));
    fileListMenu->addSeparator();
    selectAllFilesAction = fileListMenu->addAction(QStringLiteral("Select a&ll"));
    // The list's commands show their keys in the menu, but the keys work
    // through the shortcuts below, whatever the menu last enabled: the
    // actions' own shortcuts act only inside the open menu.
    openFileAction->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    extractFilesAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+E")));
    selectAllFilesAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+A")));
    for (QAction* action : fileListMenu->actions())
        action->setShortcutContext(Qt::WidgetShortcut);
    // Enter on a file is handled by the list's event filter.
    connect(new QShortcut(extractFilesAction->shortcut(), this), &QShortcut::activated, this,
            &MainWindow::extractSelectedFiles);
    connect(new QShortcut(selectAllFilesAction->shortcut(), this), &QShortcut::activated, this,
            &MainWindow::selectAllFiles);
    connect(selectAllFilesAction, &QAction::triggered, this, &MainWindow::selectAllFiles);
    connect(extractFolderAction, &QAction::triggered, this, &MainWindow::extractFolder);
    connect(extractWithSubfoldersAction, &QAction::triggered, this,
            &MainWindow::extractFolderWithSubfolders);
    connect(openFileAction, &QAction::triggered, this, &MainWindow::openSelectedFile);
    connect(saveFileAsAction, &QAction::triggered, this, &MainWindow::saveSelectedFileAs);
    connect(extractFilesAction, &QAction::triggered, this, &MainWindow::extractSelectedFiles);
    connect(fileList, &QWidget::customContextMenuRequested, this, [this](const QPoint& At) {
        if (busy()) return;
        enableFileListMenu();
        platform_.PopupMenu(fileListMenu, fileList->viewport()->mapToGlobal(At));
    });
    connect(fileList, &QAbstractItemView::doubleClicked, this, &MainWindow::openSelectedFile);
    connect(fileList, &TFileListView::DragStarted, this, &MainWindow::dragSelectedFiles);

    // The copies made for drags go when the program ends: with the window,
    // or before, when the application quits (an end that skips the
    // window's destruction included).
    dragFolders_ = std::make_unique<TDragFolders>();
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { dragFolders_->RemoveAll(); });

    auto* bar = new QStatusBar(this);
    bar->setFixedHeight(19);
    bar->setSizeGripEnabled(true);
    statusPanel = new TStatusPanel(QStringLiteral("Ready"), bar);
    statusPanel->setObjectName(QStringLiteral("statusPanel"));
    bar->addWidget(statusPanel, 1);
    setStatusBar(bar);

    // Client area 725 x 505 below the menu bar, splitter at 215, centred.
    resize(725, 505 + menuBar()->sizeHint().height());
    splitter->setSizes({215, 725 - 215 - splitter->handleWidth()});
    restoreLayout();
    fillRecentArchivesMenu();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}

MainWindow::~MainWindow() {
    // The search's worker may be reading the archive's entries.
    fileSearch->Stop();
    clearViews();
}

void MainWindow::setKeyboardFillDelay(int Milliseconds) {
    keyboardFill_->setInterval(Milliseconds);
}

void MainWindow::setDialogs(ExtractDialog* extractDialog, AboutDialog* aboutDialog) {
    extractDialog_ = extractDialog;
    aboutDialog_ = aboutDialog;
    if (!settings_ || !extractDialog_) return;
    const QString outputFolder = settings_->OutputFolder();
    if (!outputFolder.isEmpty()) extractDialog_->setOutputFolder(outputFolder);
    connect(extractDialog_, &ExtractDialog::outputFolderUsed, this, [this](const QString& Folder) {
        settings_->SetOutputFolder(QDir::cleanPath(QFileInfo(Folder).absoluteFilePath()));
        settings_->Sync();
    });
}

// ---- Remembered between runs ------------------------------------------------------------

void MainWindow::restoreLayout() {
    if (!settings_) return;
    if (const std::optional<QSize> size = settings_->WindowSize()) {
        // A size left on a larger screen is cut down to this one.
        QSize fitted = *size;
        if (QScreen* screen = QGuiApplication::primaryScreen())
            fitted = fitted.boundedTo(screen->availableGeometry().size());
        resize(fitted);
    }
    if (const std::optional<QList<int>> sizes = settings_->SplitterSizes(splitter->count()))
        splitter->setSizes(*sizes);
    QHeaderView* header = fileList->header();
    const std::vector<std::optional<int>> widths = settings_->ColumnWidths(
        static_cast<int>(TFileListModel::Columns.size()), header->minimumSectionSize());
    for (std::size_t i = 0; i < widths.size(); ++i)
        if (widths[i]) header->resizeSection(static_cast<int>(i), *widths[i]);
}

void MainWindow::saveSettings() {
    if (!settings_) return;
    // A maximized window is remembered at the size it comes back to.
    const QSize size = isMaximized() || isFullScreen() ? normalGeometry().size() : this->size();
    if (size.isValid()) settings_->SetWindowSize(size);
    settings_->SetSplitterSizes(splitter->sizes());
    QList<int> widths;
    for (std::size_t i = 0; i < TFileListModel::Columns.size(); ++i)
        widths << fileList->header()->sectionSize(static_cast<int>(i));
    settings_->SetColumnWidths(widths);
    settings_->Sync();
}

void MainWindow::rememberArchive(const QString& FileName) {
    if (!settings_) return;
    settings_->AddRecentArchive(FileName);
    settings_->Sync();
    fillRecentArchivesMenu();
}

void MainWindow::fillRecentArchivesMenu() {
    // The old items go once control is back in the event loop: the one
    // chosen may be the reason for this refill.
    for (QAction* action : recentArchivesMenu->actions()) {
        recentArchivesMenu->removeAction(action);
        action->deleteLater();
    }
    const QStringList archives = settings_ ? settings_->RecentArchives() : QStringList();
    int number = 0;
    for (const QString& path : archives) {
        // Numbered 1 to 8 for the keyboard; a long path keeps its start and
        // its end, the whole of it in the tooltip.
        QString shown = recentArchivesMenu->fontMetrics().elidedText(path, Qt::ElideMiddle, 480);
        shown.replace(u'&', QStringLiteral("&&"));
        QAction* action =
            recentArchivesMenu->addAction(u'&' + QString::number(++number) + u' ' + shown);
        action->setToolTip(path);
        connect(action, &QAction::triggered, this, [this, path] { openRecentArchive(path); });
    }
    recentArchivesMenu->menuAction()->setEnabled(!archives.isEmpty());
}

// ---- Helpers ------------------------------------------------------------------------

template <class TCommand> void MainWindow::guarded(TCommand&& Command) {
    ShowingErrors(platform_, Command);
}

void MainWindow::inBackground(const std::function<void()>& Work,
                              const std::function<void()>& Meanwhile) {
    RunTracked(work_, Work, Meanwhile);
}

QString MainWindow::statusText() const {
    return statusPanel->text();
}

void MainWindow::setStatus(const QString& Text) {
    statusPanel->setText(Text);
    emit statusTextChanged(Text);
}

void MainWindow::clearViews() {
    fileListModel->Clear();
    folderTreeModel->Clear();
}

void MainWindow::releaseArchive() {
    fileSearch->SetArchive({});
    archiveFolders.clear();
    foldersToExtract.clear();
    if (extractDialog_) extractDialog_->clearJob();
    currentArchive.reset();
}

TTreeNode* MainWindow::selectedNode() const {
    const QModelIndexList selected = folderTree->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? nullptr : folderTreeModel->NodeFromIndex(selected.first());
}

QList<int> MainWindow::selectedRows() const {
    QList<int> rows;
    for (const QModelIndex& index : fileList->selectionModel()->selectedRows())
        rows << index.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

QString MainWindow::nodePath(const TTreeNode* Node) const {
    QStringList parts;
    for (const TTreeNode* node = Node; node && node->Parent && node->Parent->Parent;
         node = node->Parent)
        parts.prepend(node->Text);
    return parts.isEmpty() ? Node->Text : parts.join(u'\\');
}

bool MainWindow::abandonLoad() {
    if (!loading_ || !work_) return false;
    loadAbandoned_ = true;
    work_->Abandon();
    return true;
}

void MainWindow::closeEvent(QCloseEvent* Event) {
    // The archive must outlive a running fill or extraction; a load is left
    // to itself.
    if (busy() && !abandonLoad()) {
        Event->ignore();
        return;
    }
    if (dataWindow_ && !dataWindow_->abandonWork()) {
        Event->ignore();
        return;
    }
    saveSettings();
    QMainWindow::closeEvent(Event);
}

QString MainWindow::droppedArchive(const QMimeData* Data) {
    // Only files: a text that looks like a path is not taken.
    if (!Data || !Data->hasUrls()) return {};
    for (const QUrl& url : Data->urls()) {
        if (!url.isLocalFile()) continue;
        const QString path = url.toLocalFile();
        const QString suffix = QFileInfo(path).suffix();
        if (suffix.compare(QStringLiteral("bsa"), Qt::CaseInsensitive) == 0 ||
            suffix.compare(QStringLiteral("ba2"), Qt::CaseInsensitive) == 0)
            return path;
    }
    return {};
}

void MainWindow::dragEnterEvent(QDragEnterEvent* Event) {
    // A drag that started here (it has a source in this program) is never
    // taken back.
    if (!busy() && !Event->source() && !droppedArchive(Event->mimeData()).isEmpty())
        Event->acceptProposedAction();
    else
        Event->ignore();
}

void MainWindow::dragMoveEvent(QDragMoveEvent* Event) {
    if (!busy() && !Event->source() && !droppedArchive(Event->mimeData()).isEmpty())
        Event->acceptProposedAction();
    else
        Event->ignore();
}

void MainWindow::dropEvent(QDropEvent* Event) {
    const QString archive = droppedArchive(Event->mimeData());
    if (busy() || Event->source() || archive.isEmpty()) {
        Event->ignore();
        return;
    }
    Event->acceptProposedAction();
    // Opened once the drop has ended, so that the file manager is not held
    // while the archive loads.
    QTimer::singleShot(0, this, [this, archive] { openArchive(archive); });
}

bool MainWindow::eventFilter(QObject* Watched, QEvent* Event) {
    // Enter on a file opens it, as a double click does.
    if (Watched == fileList && Event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(Event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            openSelectedFile();
            return true;
        }
    }
    return QMainWindow::eventFilter(Watched, Event);
}

// ---- Open, close, exit -------------------------------------------------------------------

void MainWindow::chooseAndOpenArchive() {
    if (busy()) return;
    // The dialog opens in the folder it was left in, in this run or before.
    const std::optional<QString> name = platform_.OpenFileDialog(
        this, openDialogFilter, settings_ ? settings_->OpenFolder() : QString());
    if (!name || name->isEmpty()) return;
    if (settings_) settings_->SetOpenFolder(QFileInfo(*name).absolutePath());
    openArchive(*name);
}

void MainWindow::openRecentArchive(const QString& FileName) {
    if (busy()) return;
    if (!QFileInfo::exists(FileName)) {
        if (settings_) {
            settings_->RemoveRecentArchive(FileName);
            settings_->Sync();
        }
        fillRecentArchivesMenu();
        platform_.ShowMessage({QStringLiteral("File \"") + FileName +
                                   QStringLiteral("\" no longer exists.\nIt has been removed from "
                                                  "the recent archives."),
                               TMessageIcon::Information,
                               {}});
        return;
    }
    openArchive(FileName);
}

void MainWindow::openArchive(const QString& FileName) {
    if (busy()) return;
    BusyScope busy(*this);
    struct TLoading {
        bool& loading;
        ~TLoading() { loading = false; }
    } loading{loading_ = true};
    loadAbandoned_ = false;
    guarded([&] {
        clearViews();
        const std::uint32_t t0 = platform_.GetTickCount();
        setStatus(QStringLiteral("Prepare to load file... plaese wait"));

        // The old archive goes and the new one loads and gets its tree on
        // the loading thread, while this one lets the window paint the text
        // above. Every command that would release an archive is refused
        // until the open has ended, but Exit and closing the window, which
        // abandon it.
        archiveFolders.clear();
        foldersToExtract.clear();
        if (extractDialog_) extractDialog_->clearJob();
        endSearch();
        fileSearch->SetArchive({});
        auto job = std::make_shared<LoadJob>();
        job->lastTick = platform_.GetTickCount();
        job->previous = std::move(currentArchive);
        job->fileName = FileName.toStdString();
        TBackgroundWork work;
        work_ = &work;
        struct TForget {
            TBackgroundWork*& work;
            ~TForget() { work = nullptr; }
        } forget{work_};
        const std::shared_ptr<TWorkLink> link = work.Link();
        TPlatform& platform = platform_;
        // The loading thread reaches the window only through link, which
        // skips it once the open is abandoned.
        const bool ended = work.Run(
            [job, link, &platform, this] {
                job->previous.reset();
                job->result = job->archive->Load(job->fileName, [&](std::string_view Name,
                                                                    int Current, int Total) {
                    if (static_cast<std::uint32_t>(platform.GetTickCount() - job->lastTick) <= 50)
                        return;
                    link->OnOwner([&] {
                        showLoadProgress(Name, Current, Total);
                        job->lastTick = platform.GetTickCount();
                    });
                });
                if (!job->result.empty()) return;
                link->OnOwner([&] {
                    setStatus(QStringLiteral("File loaded. Build a folders tree... plaese wait"));
                    platform.ProcessMessages();
                });
                job->root = buildFolderTree(FromCore(job->archive->getFileName(false)),
                                            job->archive->getFolders());
            },
            [this] { platform_.ProcessMessages(); });
        // Abandoned (the program is ending), even if the load had just
        // finished: nothing more goes into the window.
        if (!ended || loadAbandoned_) return;

        // A failed load keeps its archive, so that Close still applies.
        currentArchive = std::move(job->archive);
        if (!job->result.empty()) {
            const QString message = FromCore(job->result);
            setStatus(message);
            platform_.ShowMessage({message, TMessageIcon::Error, {}});
            return;
        }
        archiveFolders = currentArchive->getFolders();
        fileSearch->SetArchive(archiveFolders);
        folderTreeModel->BeginUpdate();
        const TTreeNode* shown = folderTreeModel->AdoptRoot(std::move(job->root));
        folderTreeModel->EndUpdate();
        folderTree->expand(folderTreeModel->IndexFromNode(shown));

        const TBSAHeader& header = currentArchive->getHeader();
        setStatus(QStringLiteral("File \"") + FromCore(currentArchive->getFileName(false)) +
                  QStringLiteral("\" successfully loaded in ") +
                  QString::number(platform_.GetTickCount() - t0) +
                  QStringLiteral(" ms. Folders: ") + QString::number(header.folderCount) +
                  QStringLiteral(", Files: ") + QString::number(header.filesCount));
        rememberArchive(FileName);
    });
}

void MainWindow::openArchiveWhenShown(const QString& Argument) {
    const QString fileName = ArchivePathFromArgument(Argument);
    QTimer::singleShot(0, this, [this, fileName] { openArchive(fileName); });
}

void MainWindow::showLoadProgress(std::string_view FileName, int CurrentFile, int TotalFiles) {
    setStatus(QStringLiteral("Reading \"") + FromCore(FileName) + QStringLiteral("\", Processed ") +
              QString::number(CurrentFile) + QStringLiteral(" of ") + QString::number(TotalFiles) +
              QStringLiteral(" files (folders)"));
    platform_.ProcessMessages();
}

std::unique_ptr<TTreeNode> MainWindow::buildFolderTree(const QString& RootText,
                                                       const TBSAFolders& Folders) {
    auto root = std::make_unique<TTreeNode>();
    root->Text = RootText;
    for (TBSAFolder* folder : Folders) {
        TTreeNode* node = addFolderPath(root.get(), FromCore(folder->Name));
        node->Data = folder;
    }
    SortFolderTree(*root);
    return root;
}

TTreeNode* MainWindow::addFolderPath(TTreeNode* Parent, const QString& Path) {
    // One node per backslash-separated segment, walked without recursion so
    // that a path of any depth is safe.
    TTreeNode* node = Parent;
    qsizetype start = 0;
    for (;;) {
        const qsizetype slash = Path.indexOf(u'\\', start);
        if (slash < 0) return findOrAddChild(node, Path.mid(start));
        node = findOrAddChild(node, Path.mid(start, slash - start));
        start = slash + 1;
    }
}

TTreeNode* MainWindow::findOrAddChild(TTreeNode* Parent, const QString& Text) {
    if (TTreeNode* found = Parent->FindChild(Text)) return found;
    return Parent->AddChild(Text, 1);
}

void MainWindow::closeArchive() {
    if (busy()) return;
    endSearch();
    clearViews();
    if (currentArchive) {
        setStatus(QStringLiteral("File \"") + FromCore(currentArchive->getFileName(false)) +
                  QStringLiteral("\" closed"));
        releaseArchive();
    }
}

void MainWindow::chooseAndOpenDataFolder() {
    if (busy()) return;
    dataFolderWindow()->chooseAndOpen();
}

DataFolderWindow* MainWindow::dataFolderWindow() {
    if (!dataWindow_) dataWindow_ = new DataFolderWindow(platform_, this);
    return dataWindow_;
}

void MainWindow::exitProgram() {
    if (busy() && !abandonLoad()) return;
    // A Data folder being read or hashed is left to end alone as well.
    if (dataWindow_ && !dataWindow_->abandonWork()) return;
    saveSettings();
    // The views refer into the archive: they go first.
    clearViews();
    releaseArchive();
    platform_.Terminate();
}

void MainWindow::showAbout() {
    if (busy() || !aboutDialog_) return;
    platform_.ShowModal(aboutDialog_);
}

// ---- Folder contents ---------------------------------------------------------------------

void MainWindow::fillAfterKeyboardMove() {
    // Whatever holds the window now, the list follows when it is free.
    if (busy()) {
        keyboardFill_->start();
        return;
    }
    showSelectedFolder();
}

void MainWindow::showSelectedFolder() {
    if (busy() || !selectedNode()) return;
    endSearch();
    fillFromSelectedFolder();
}

void MainWindow::fillFromSelectedFolder() {
    if (busy()) return;
    TTreeNode* node = selectedNode();
    if (!node) return;
    BusyScope busy(*this);
    guarded([&] {
        fileListModel->Clear();
        if (!node->Data) {
            setStatus(node->Children.empty()
                          ? QStringLiteral("Folder is empty")
                          : QStringLiteral("Contains ") +
                                FormatCount(static_cast<std::int64_t>(node->Children.size()),
                                            "folder", "folders"));
            return;
        }
        setStatus(QStringLiteral("Building file list... please wait"));

        // The sizes of compressed entries are read from the archive: the
        // rows are made and sorted on another thread, while this one lets
        // the window paint the text above; then they are shown at once.
        TBSAFolder* folder = node->Data;
        std::int64_t total = 0;
        std::vector<TListItem> items;
        inBackground(
            [&] {
                items.reserve(folder->Files.size());
                for (TBSAFile& file : folder->Files) {
                    items.push_back(MakeListItem(file));
                    total += file.RealSize;
                }
                SortByCaption(items);
            },
            [this] { platform_.ProcessMessages(); });
        const std::size_t count = items.size();
        fileListModel->SetItems(std::move(items));
        applyListOrder();
        setStatus(QStringLiteral("Files in folder: ") + QString::number(count) +
                  QStringLiteral(", Total size: ") + FormatSize(total));
    });
}

// ---- Search ------------------------------------------------------------------------------

void MainWindow::setSearchDelay(int Milliseconds) {
    searchDelay_->setInterval(Milliseconds);
}

void MainWindow::showFindBar() {
    if (busy()) return;
    const bool wasHidden = findBar->isHidden();
    findBar->show();
    findEdit->setFocus(Qt::ShortcutFocusReason);
    findEdit->selectAll();
    if (wasHidden && !findEdit->text().isEmpty()) searchNow();
}

void MainWindow::hideFindBar() {
    if (busy()) return;
    const bool hadResults = showingResults_;
    endSearch();
    if (hadResults) fillFromSelectedFolder();
}

void MainWindow::endSearch() {
    searchDelay_->stop();
    fileSearch->Stop();
    if (!findBar->isHidden()) {
        const bool hadFocus = findBar->isAncestorOf(QApplication::focusWidget());
        findBar->hide();
        if (hadFocus) fileList->setFocus(Qt::OtherFocusReason);
    }
    if (showingResults_) {
        showingResults_ = false;
        fileListModel->Clear();
        fileListModel->SetShowFolder(false);
        applyListOrder();
    }
}

void MainWindow::settleSearch() {
    if (!fileSearch->Searching() || fileSearch->Indexed()) return;
    fileSearch->Stop();
    searchDelay_->start();
}

void MainWindow::searchNow() {
    if (findBar->isHidden()) return;
    // Whatever holds the window now, the search follows when it is free.
    if (busy()) {
        searchDelay_->start();
        return;
    }
    const QString text = findEdit->text();
    if (text.isEmpty()) {
        fileSearch->Stop();
        if (showingResults_) {
            showingResults_ = false;
            fileListModel->Clear();
            fileListModel->SetShowFolder(false);
            applyListOrder();
            fillFromSelectedFolder();
        }
        return;
    }
    // The first search makes every file's row, which may read sizes from the
    // archive; later ones only compare paths.
    if (!fileSearch->Indexed()) setStatus(QStringLiteral("Searching... please wait"));
    fileSearch->Request(text);
}

void MainWindow::showSearchResult(TSearchResult& Result) {
    if (findBar->isHidden()) return;
    if (busy()) {
        // Shown once the window is free.
        searchDelay_->start();
        return;
    }
    if (!fileListModel->ShowsFolder()) {
        fileListModel->SetShowFolder(true);
        fileList->header()->setSectionResizeMode(ColumnFolder, QHeaderView::Interactive);
        fileList->header()->resizeSection(ColumnFolder, TFileListModel::FolderColumn.Width);
        // Shown beside the name, where it is read with it.
        fileList->header()->moveSection(fileList->header()->visualIndex(ColumnFolder), 1);
    }
    showingResults_ = true;
    const auto count = static_cast<std::int64_t>(Result.Items.size());
    fileListModel->SetItems(std::move(Result.Items));
    applyListOrder();
    setStatus(QStringLiteral("Found ") + FormatCount(count, "file", "files") +
              QStringLiteral(", total size ") + FormatSize(Result.TotalSize));
}

// ---- File commands -------------------------------------------------------------------------

void MainWindow::enableFileListMenu() {
    const qsizetype selected = selectedRows().size();
    openFileAction->setEnabled(selected == 1);
    saveFileAsAction->setEnabled(selected == 1);
    extractFilesAction->setEnabled(selected >= 1);
    selectAllFilesAction->setEnabled(fileList->model()->rowCount() > 0);
}

void MainWindow::sortFileList(int Column) {
    if (busy()) return;
    if (listSortColumn_ == Column)
        listSortOrder_ =
            listSortOrder_ == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    else
        listSortOrder_ = Qt::AscendingOrder;
    listSortColumn_ = Column;
    fileList->header()->setSortIndicatorShown(true);
    fileList->header()->setSortIndicator(Column, listSortOrder_);
    applyListOrder();
}

void MainWindow::applyListOrder() {
    if (listSortColumn_ < 0) return;
    if (listSortColumn_ >= fileListModel->columnCount()) {
        // The column went (the folder column after a search): back to the
        // window's own order.
        listSortColumn_ = -1;
        fileList->header()->setSortIndicatorShown(false);
        return;
    }
    fileListModel->sort(listSortColumn_, listSortOrder_);
}

void MainWindow::selectAllFiles() {
    if (busy()) return;
    fileList->selectAll();
    fileList->setFocus(Qt::ShortcutFocusReason);
}

void MainWindow::openSelectedFile() {
    if (busy()) return;
    settleSearch();
    const QList<int> rows = selectedRows();
    if (rows.isEmpty()) return;
    TBSAFile* file = fileListModel->Item(rows.first())->Data;
    if (!file) {
        platform_.ShowMessage({QStringLiteral("Bad file data. Pease reopen folder or file"),
                               TMessageIcon::Warning,
                               {}});
        return;
    }
    BusyScope busy(*this);
    guarded([&] {
        TBSAExtractResult result;
        inBackground(
            [&] { ExtractNamingDamage(*file, result, [&] { file->ExtractToTempFile(result); }); });
        if (!result.Success) {
            platform_.ShowMessage({FromCore(result.ErrorMsg), TMessageIcon::Error, {}});
            return;
        }
        const QString written = FromCore(result.FileName);
        if (!platform_.OpenDocument(written))
            platform_.ShowMessage(
                {QStringLiteral("There is no program set to open \"") + FromCore(file->Name) +
                     QStringLiteral("\".\nThe file was extracted to:\n") + written,
                 TMessageIcon::Information,
                 {}});
    });
}

void MainWindow::saveSelectedFileAs() {
    if (busy()) return;
    settleSearch();
    const QList<int> rows = selectedRows();
    if (rows.isEmpty()) return;
    TBSAFile* file = fileListModel->Item(rows.first())->Data;
    if (!file) return;
    const std::optional<QString> name = platform_.SaveFileDialog(this, FromCore(file->Name));
    if (!name || name->isEmpty()) return;
    BusyScope busy(*this);
    guarded([&] {
        TBSAExtractResult result;
        const std::string target = name->toStdString();
        inBackground(
            [&] { ExtractNamingDamage(*file, result, [&] { file->ExtractTo(target, result); }); });
        if (!result.Success)
            platform_.ShowMessage({FromCore(result.ErrorMsg), TMessageIcon::Error, {}});
    });
}

void MainWindow::extractSelectedFiles() {
    if (busy()) return;
    settleSearch();
    const QList<int> rows = selectedRows();
    if (rows.isEmpty()) {
        platform_.ShowMessage({QStringLiteral("No files selected"), TMessageIcon::Warning, {}});
        return;
    }
    std::vector<const TBSAFile*> files;
    files.reserve(static_cast<std::size_t>(rows.size()));
    for (int row : rows) {
        const TBSAFile* file = fileListModel->Item(row)->Data;
        if (!file) {
            platform_.ShowMessage({QStringLiteral("Bad file data. Pease reopen folder or file"),
                                   TMessageIcon::Warning,
                                   {}});
            return;
        }
        files.push_back(file);
    }
    if (!extractDialog_) return;
    extractDialog_->setFiles(files, SelectedFilesText(files));
    BusyScope busy(*this);
    platform_.ShowModal(extractDialog_);
}

// ---- Folder extraction ------------------------------------------------------------------------

void MainWindow::popUpFolderTreeMenu(const QPoint& At, bool ByMouse) {
    if (busy()) return;
    // The menu acts on the node under the pointer: it is selected, and its
    // files listed, as a click would.
    const QPoint where = TreeMenuPlace(folderTree, At, ByMouse, [this] {
        keyboardFill_->stop();
        showSelectedFolder();
    });
    enableFolderTreeMenu();
    platform_.PopupMenu(folderTreeMenu, where);
}

void MainWindow::enableFolderTreeMenu() {
    const bool selected = selectedNode() != nullptr;
    extractFolderAction->setEnabled(selected);
    extractWithSubfoldersAction->setEnabled(selected);
}

void MainWindow::extractFolder() {
    extractSelectedFolder(false);
}

void MainWindow::extractFolderWithSubfolders() {
    extractSelectedFolder(true);
}

void MainWindow::extractSelectedFolder(bool WithSubfolders) {
    if (busy()) return;
    settleSearch();
    foldersToExtract.clear();
    const TTreeNode* node = selectedNode();
    if (!node) {
        platform_.ShowMessage({QStringLiteral("No selected folder"), TMessageIcon::Warning, {}});
        return;
    }
    collectFolders(node, WithSubfolders);
    if (foldersToExtract.empty()) {
        platform_.ShowMessage(
            {QStringLiteral("Selected folder is empty!"), TMessageIcon::Warning, {}});
        return;
    }
    if (!extractDialog_) return;
    extractDialog_->setFolders(
        foldersToExtract, QStringLiteral("Folder: ") + nodePath(node) +
                              (WithSubfolders ? QStringLiteral(" (with subfolders)") : QString()));
    BusyScope busy(*this);
    platform_.ShowModal(extractDialog_);
}

void MainWindow::collectFolders(const TTreeNode* Node, bool WithSubfolders) {
    // Pre-order: a node's folder before those below it, siblings in tree
    // order; walked with a stack so that any depth is safe.
    std::vector<const TTreeNode*> pending{Node};
    while (!pending.empty()) {
        const TTreeNode* node = pending.back();
        pending.pop_back();
        if (node->Data) foldersToExtract.push_back(node->Data);
        if (!WithSubfolders) continue;
        for (auto child = node->Children.rbegin(); child != node->Children.rend(); ++child)
            pending.push_back(child->get());
    }
}

// ---- Dragging out ------------------------------------------------------------------------

namespace {

// Removes a drag's folder when the drag does not start.
struct TDragFolderScope {
    TDragFolders& folders;
    std::string folder;
    bool offered = false;
    ~TDragFolderScope() {
        if (!offered && !folder.empty()) folders.Remove(folder);
    }
};

} // namespace

std::vector<std::string> MainWindow::dragFolders() const {
    return dragFolders_->Folders();
}

void MainWindow::dragSelectedFiles() {
    if (busy()) return;
    settleSearch();
    const QList<int> rows = selectedRows();
    if (rows.isEmpty()) return;
    std::vector<const TBSAFile*> files;
    files.reserve(static_cast<std::size_t>(rows.size()));
    std::int64_t bytes = 0;
    for (int row : rows) {
        const TListItem* item = fileListModel->Item(row);
        if (!item || !item->Data) {
            platform_.ShowMessage({QStringLiteral("Bad file data. Pease reopen folder or file"),
                                   TMessageIcon::Warning,
                                   {}});
            return;
        }
        files.push_back(item->Data);
        bytes += std::max<std::int64_t>(item->RealSize, 0);
    }
    BusyScope busy(*this);
    guarded([&] {
        std::string error;
        TDragFolderScope scope{*dragFolders_, dragFolders_->Make(error)};
        if (scope.folder.empty()) throw std::runtime_error(error);
        const std::string& folder = scope.folder;
        // Each file in its place, so that files of one name from several
        // folders (search results) are all offered.
        const std::vector<std::string> places = DragPlaces(files);
        std::set<std::string_view> made;
        for (const std::string& place : places) {
            if (!made.insert(place).second) continue;
            if (::mkdir((folder + "/" + place).c_str(), 0700) != 0)
                throw std::runtime_error(WithReason(
                    "Error while creating directory \"" + folder + "/" + place + "\"", errno));
        }
        if (DragNeedsProgress(files.size(), bytes)) {
            if (!extractDialog_) return;
            extractDialog_->setFiles(files, QStringLiteral("Drag: ") + SelectedFilesText(files),
                                     places);
            if (!extractForDragWithProgress(folder)) return;
        } else {
            std::string failure;
            inBackground([&] {
                TBSAExtractResult result;
                for (std::size_t i = 0; i < files.size() && failure.empty(); ++i) {
                    ExtractIntoFolder(*files[i], folder + "/" + places[i], result);
                    if (!result.Success) failure = FailureLine(*files[i], result.ErrorMsg);
                }
            });
            if (!failure.empty()) {
                platform_.ShowMessage({FromCore(failure), TMessageIcon::Error, {}});
                return;
            }
        }
        QList<QUrl> urls;
        for (std::size_t i = 0; i < files.size(); ++i)
            urls << QUrl::fromLocalFile(
                FromCore(folder + "/" + places[i] + "/" + ToNativePath(files[i]->Name)));
        scope.offered = true;
        offerForDrag(fileList, urls);
    });
}

void MainWindow::dragSelectedFolder() {
    if (busy()) return;
    settleSearch();
    const TTreeNode* node = selectedNode();
    if (!node) return;
    // The folder offered: the node's path below the drag's folder, or for
    // the archive's root node a folder named as the archive without its
    // extension.
    const bool isRoot = !node->Parent || !node->Parent->Parent;
    QString offered = nodePath(node);
    if (isRoot) {
        offered = QFileInfo(node->Text).completeBaseName();
        if (offered.isEmpty() || offered == QStringLiteral(".") || offered == QStringLiteral(".."))
            offered = QStringLiteral("archive");
    }
    const std::string relative = ToNativePath(offered.toStdString());
    if (!IsSafeArchivePath(relative)) {
        platform_.ShowMessage(
            {QStringLiteral("Unsafe path \"") + offered + u'"', TMessageIcon::Error, {}});
        return;
    }
    foldersToExtract.clear();
    collectFolders(node, true);
    std::size_t count = 0;
    for (const TBSAFolder* folder : foldersToExtract)
        count += folder->Files.size();
    BusyScope busy(*this);
    guarded([&] {
        std::string error;
        TDragFolderScope scope{*dragFolders_, dragFolders_->Make(error)};
        if (scope.folder.empty()) throw std::runtime_error(error);
        const std::string& folder = scope.folder;
        // The folder offered exists even when nothing goes into it.
        TDestination below(folder);
        if (!below.Open(error) || !below.Folder(relative, error).valid())
            throw std::runtime_error("Error while creating directory \"" + folder + "/" + relative +
                                     "\": " + error);
        // The folders' files go under their own paths: below the drag's
        // folder, or below the archive's folder for the root.
        const std::string target = isRoot ? folder + "/" + relative : folder;
        const QString what = QStringLiteral("Drag: Folder: ") + nodePath(node) +
                             QStringLiteral(" (with subfolders)");
        const TBSAFolders folders = foldersToExtract;

        // Sizes are read only for a few files; more always get the dialog.
        std::int64_t bytes = 0;
        if (!DragNeedsProgress(count, 0))
            inBackground([&] {
                for (TBSAFolder* f : folders)
                    for (TBSAFile& file : f->Files)
                        bytes += std::max<std::int64_t>(file.GetRealSize(), 0);
            });
        if (DragNeedsProgress(count, bytes)) {
            if (!extractDialog_) return;
            extractDialog_->setFolders(folders, what);
            if (!extractForDragWithProgress(target)) return;
        } else {
            std::string failure;
            const unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
            inBackground([&] {
                for (TBSAFolder* f : folders) {
                    const TBSAExtractResult result = f->Extract(
                        target, true,
                        [&](const std::string&, int Index, TBSAExtractResult& FileResult) {
                            if (FileResult.Success || !failure.empty()) return;
                            failure = FailureLine(f->Files[static_cast<std::size_t>(Index)],
                                                  FileResult.ErrorMsg);
                            f->StopExtract();
                        },
                        true, f->SuggestedJobs(jobs));
                    if (failure.empty() && !result.Success) failure = result.ErrorMsg;
                    if (!failure.empty()) return;
                }
            });
            if (!failure.empty()) {
                platform_.ShowMessage({FromCore(failure), TMessageIcon::Error, {}});
                return;
            }
        }
        scope.offered = true;
        offerForDrag(folderTree, {QUrl::fromLocalFile(QDir::cleanPath(FromCore(folder) + u'/' +
                                                                      FromCore(relative)))});
    });
}

bool MainWindow::extractForDragWithProgress(const std::string& Folder) {
    extractDialog_->extractOnShow(FromCore(Folder));
    platform_.ShowModal(extractDialog_);
    const bool wroteAll = extractDialog_->wroteAll();
    extractDialog_->clearJob();
    return wroteAll;
}

void MainWindow::offerForDrag(QWidget* Source, const QList<QUrl>& Urls) {
    auto* data = new QMimeData;
    data->setUrls(Urls);
    platform_.StartDrag(Source, data);
}
