/*
 * Ties the folder tree, the file list, the menus and the dialogs to one open archive. Opening
 * loads the archive and builds a detached node tree on another thread, then hands the tree to its
 * model; clicking a node fills the list, and the extract commands collect entries for a dialog.
 * Tree nodes, list rows and the collected folders hold plain pointers into currentArchive, so they
 * must be emptied before it is released. Event handling continues during long work, which is why
 * commands first test busy() and hold a BusyScope while they use the archive.
 */
#include "MainWindow.h"

#include <algorithm>
#include <new>

#include <QApplication>
#include <QCloseEvent>
#include <QFileIconProvider>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTreeView>

#include "AboutDialog.h"
#include "Artwork.h"
#include "BackgroundWork.h"
#include "ExtractDialog.h"
#include "FileList.h"
#include "FolderTree.h"
#include "ShowErrors.h"
#include "platform/Platform.h"

namespace {

QString FromCore(std::string_view Text) {
    return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
}

// Groups the digits of a non-negative whole number by threes with spaces.
QString GroupThousands(unsigned __int128 Value) {
    QString digits;
    // The loop runs at least once so that 0 gives "0" and not an empty text.
    do {
        digits.prepend(QChar(u'0' + static_cast<char16_t>(Value % 10)));
        Value /= 10;
    } while (Value != 0);
    // Spaces go in from the right, so the positions still to come do not shift: 1234567 is split
    // at 4, then at 1, giving "1 234 567".
    for (int i = digits.size() - 3; i > 0; i -= 3) digits.insert(i, u' ');
    return digits;
}

// Size / Divisor with two decimals and at most ten significant digits,
// rounded half away from zero from the exact quotient.
QString FormatQuotient(std::int64_t Size, std::uint64_t Divisor) {
    using u128 = unsigned __int128;
    // Works in hundredths of the unit. The 128-bit type leaves room for the factor 100, which
    // could overflow 64 bits for very large sizes. Size must not be negative, as the cast would
    // turn it into a huge number; FormatSize sends only sizes from 1024 up.
    const u128 numerator = static_cast<u128>(static_cast<std::uint64_t>(Size)) * 100;
    const u128 wholePart = numerator / Divisor / 100;
    int integerDigits = 0;
    for (u128 w = wholePart; w != 0; w /= 10) ++integerDigits;
    // Digits beyond the tenth significant one are dropped (shown as zeros).
    const int dropped = integerDigits + 2 > 10 ? integerDigits + 2 - 10 : 0;
    // unit is the weight, in hundredths, of the last digit kept. A whole part of 9 digits plus 2
    // decimals makes 11 digits, so dropped is 1, unit is 10 and the second decimal always shows 0.
    u128 unit = 1;
    for (int i = 0; i < dropped; ++i) unit *= 10;
    const u128 denominator = static_cast<u128>(Divisor) * unit;
    // Adding half the denominator before the division rounds to nearest, with both sides doubled
    // to stay in whole numbers. For 1152 bytes over 1024 the exact value is 112.5 hundredths:
    // (230400 + 1024) / 2048 = 113, shown as "1,13".
    const u128 hundredths = (2 * numerator + denominator) / (2 * denominator) * unit;
    const u128 whole = hundredths / 100;
    const unsigned cents = static_cast<unsigned>(hundredths % 100);
    return GroupThousands(whole) + u',' + QChar(u'0' + cents / 10) + QChar(u'0' + cents % 10);
}

} // namespace

// The unit is chosen from the byte count before rounding, so 1048575 stays in Kb and reads "1
// 024,00 Kb", while 1048576 reads "1,00 Mb". Byte counts below 1024 are printed as they are,
// negative ones included.
QString FormatSize(std::int64_t Size) {
    if (Size < 1024) return QString::number(Size) + QStringLiteral(" b");
    if (Size >= 1024 * 1024) return FormatQuotient(Size, 1024 * 1024) + QStringLiteral(" Mb");
    return FormatQuotient(Size, 1024) + QStringLiteral(" Kb");
}

// ---- Construction -----------------------------------------------------------------

const QString MainWindow::openDialogFilter = QStringLiteral("BSA archive (*.bsa);;All files (*)");

// Marks the window busy for as long as it lives, and lowers the mark on any way out, an exception
// included. It counts rather than sets a flag, so an inner scope ending does not free the window
// while an outer one is still held. Copying is barred because a copy would lower the count without
// having raised it.
struct MainWindow::BusyScope {
    explicit BusyScope(MainWindow& Window) : window(Window) { ++window.busyDepth_; }
    ~BusyScope() { --window.busyDepth_; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
    MainWindow& window;
};

MainWindow::MainWindow(TPlatform& Platform, QWidget* Parent)
    : QMainWindow(Parent), platform_(Platform) {
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("Pelkran by Vostrel     v1.0"));
    setWindowIcon(ProgramIcon());
    setFont(FormFont(11));

    QFileIconProvider icons;
    treeImages = {icons.icon(QAbstractFileIconProvider::File),
                  icons.icon(QAbstractFileIconProvider::Folder)};
    menuImages = MenuPictures();

    // Main menu. Captions carry no '&': no item has a keyboard shortcut.
    fileMenu = menuBar()->addMenu(QStringLiteral("File"));
    openArchiveAction = fileMenu->addAction(menuImages[0], QStringLiteral("Open"));
    closeArchiveAction = fileMenu->addAction(menuImages[1], QStringLiteral("Close"));
    fileMenuSeparator = fileMenu->addSeparator();
    exitAction = fileMenu->addAction(menuImages[2], QStringLiteral("Exit"));
    aboutAction = menuBar()->addAction(QStringLiteral("About"));
    connect(openArchiveAction, &QAction::triggered, this, &MainWindow::chooseAndOpenArchive);
    connect(closeArchiveAction, &QAction::triggered, this, &MainWindow::closeArchive);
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
    folderTree->setIndentation(19);
    folderTree->setUniformRowHeights(true);
    folderTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    folderTree->setSelectionMode(QAbstractItemView::SingleSelection);
    folderTree->setSortingEnabled(false);
    folderTree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(folderTree, &TFolderTreeView::Clicked, this, &MainWindow::showSelectedFolder);

    fileListModel = new TFileListModel(this);
    fileListModel->SetImage(treeImages[0]);
    fileList = new QTreeView(splitter);
    fileList->setObjectName(QStringLiteral("fileList"));
    fileList->setModel(fileListModel);
    fileList->setRootIsDecorated(false);
    fileList->setItemsExpandable(false);
    fileList->setUniformRowHeights(true);
    fileList->setAllColumnsShowFocus(true);
    fileList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The selection model's selectedRows() reports only rows selected in every column, so
    // whole-row selection is what makes the file commands find them.
    fileList->setSelectionBehavior(QAbstractItemView::SelectRows);
    fileList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    fileList->setSortingEnabled(false);
    fileList->setContextMenuPolicy(Qt::CustomContextMenu);
    QHeaderView* header = fileList->header();
    header->setStretchLastSection(false);
    header->setSectionsMovable(false);
    header->setSectionsClickable(false);
    header->setSortIndicatorShown(false);
    for (std::size_t i = 0; i < TFileListModel::Columns.size(); ++i) {
        header->setSectionResizeMode(static_cast<int>(i), QHeaderView::Interactive);
        header->resizeSection(static_cast<int>(i), TFileListModel::Columns[i].Width);
    }

    splitter->addWidget(folderTree);
    splitter->addWidget(fileList);
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    setCentralWidget(splitter);
    setTabOrder(folderTree, fileList);

    // Context menus.
    folderTreeMenu = new QMenu(this);
    extractFolderAction = folderTreeMenu->addAction(menuImages[3], QStringLiteral("Extract folder"));
    extractWithSubfoldersAction =
        folderTreeMenu->addAction(menuImages[4], QStringLiteral("Extract with subfolders"));
    fileListMenu = new QMenu(this);
    openFileAction = fileListMenu->addAction(menuImages[5], QStringLiteral("Open"));
    saveFileAsAction = fileListMenu->addAction(menuImages[6], QStringLiteral("Save As..."));
    extractFilesAction = fileListMenu->addAction(menuImages[3], QStringLiteral("Extract selected file(s)"));
    connect(extractFolderAction, &QAction::triggered, this, &MainWindow::extractFolder);
    connect(extractWithSubfoldersAction, &QAction::triggered, this, &MainWindow::extractFolderWithSubfolders);
    connect(openFileAction, &QAction::triggered, this, &MainWindow::openSelectedFile);
    connect(saveFileAsAction, &QAction::triggered, this, &MainWindow::saveSelectedFileAs);
    connect(extractFilesAction, &QAction::triggered, this, &MainWindow::extractSelectedFiles);
    connect(folderTree, &QWidget::customContextMenuRequested, this, [this](const QPoint& At) {
        if (busy()) return;
        // The entries are set just before the menu opens, from the selection of that moment. The
        // position arrives in viewport coordinates, since the tree is a scroll area, so it is the
        // viewport that maps it to the screen.
        enableFolderTreeMenu();
        folderTreeMenu->exec(folderTree->viewport()->mapToGlobal(At));
    });
    connect(fileList, &QWidget::customContextMenuRequested, this, [this](const QPoint& At) {
        if (busy()) return;
        enableFileListMenu();
        fileListMenu->exec(fileList->viewport()->mapToGlobal(At));
    });
    connect(fileList, &QAbstractItemView::doubleClicked, this, &MainWindow::openSelectedFile);

    auto* bar = new QStatusBar(this);
    bar->setFixedHeight(19);
    statusPanel = new QLabel(QStringLiteral("Ready"), bar);
    statusPanel->setObjectName(QStringLiteral("statusPanel"));
    statusPanel->setFixedWidth(500);
    bar->addWidget(statusPanel);
    setStatusBar(bar);

    // Client area 725 x 505 below the menu bar, splitter at 215, centred.
    resize(725, 505 + menuBar()->sizeHint().height());
    // The list gets what the tree and the handle leave: 725 - 215 - 3 = 507.
    splitter->setSizes({215, 725 - 215 - splitter->handleWidth()});
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}

MainWindow::~MainWindow() {
    // The models are children of the window and are destroyed only after its members, the archive
    // among them. Emptying them here drops their pointers while the archive still exists.
    clearViews();
}

void MainWindow::setDialogs(ExtractDialog* extractDialog, AboutDialog* aboutDialog) {
    extractDialog_ = extractDialog;
    aboutDialog_ = aboutDialog;
}

// ---- Helpers ------------------------------------------------------------------------

template <class TCommand> void MainWindow::guarded(TCommand&& Command) {
    ShowingErrors(platform_, Command);
}

void MainWindow::inBackground(const std::function<void()>& Work,
                             const std::function<void()>& Meanwhile) {
    RunTracked(work_, Work, Meanwhile);
}

// For code that may run on either thread. While tracked work is under way work_ is set and the
// task goes through it to the window's thread; otherwise the caller is taken to be on that thread
// already and the task runs at once.
void MainWindow::onWindowThread(const std::function<void()>& Task) {
    if (work_)
        work_->OnOwner(Task);
    else
        Task();
}

QString MainWindow::statusText() const { return statusPanel->text(); }

void MainWindow::setStatus(const QString& Text) {
    statusPanel->setText(Text);
    emit statusTextChanged(Text);
}

void MainWindow::clearViews() {
    fileListModel->Clear();
    folderTreeModel->Clear();
}

// The lists of folder pointers and the dialog's job go before the archive that owns those folders.
// The views are not touched here, so callers run clearViews first.
void MainWindow::releaseArchive() {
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
    for (const QModelIndex& index : fileList->selectionModel()->selectedRows()) rows << index.row();
    // The selection model does not promise row order; sorting makes files go to extraction in list
    // order and makes first() the topmost selected row.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void MainWindow::closeEvent(QCloseEvent* Event) {
    // The archive must outlive a running load or fill.
    if (busy()) {
        // The refused close is not remembered, so the user has to close the window again once the
        // work is done.
        Event->ignore();
        return;
    }
    QMainWindow::closeEvent(Event);
}

// ---- Open, close, exit -------------------------------------------------------------------

void MainWindow::chooseAndOpenArchive() {
    if (busy()) return;
    std::optional<QString> name = platform_.OpenFileDialog(this, openDialogFilter);
    if (name && !name->isEmpty()) openArchive(*name);
}

void MainWindow::openArchive(const QString& FileName) {
    if (busy()) return;
    // Taken only after the test above, since this window handles events during the load and a
    // second command must find it busy. Standing outside the guarded body, it also covers an early
    // return from there. Its name hides the member function busy() for the rest of the method.
    BusyScope busy(*this);
    guarded([&] {
        clearViews();
        // The clock starts before the old archive is released, so the reported time covers that
        // release, the load and the building of the tree.
        const std::uint32_t t0 = platform_.GetTickCount();
        setStatus(QStringLiteral("Prepare to load file... plaese wait"));
        lastLoadTick = platform_.GetTickCount();

        // The old archive goes and the new one loads on the loading thread,
        // while this one lets the window paint the text above. The new
        // archive stays put meanwhile: every command that would release it
        // is refused until the open has ended.
        archiveFolders.clear();
        foldersToExtract.clear();
        if (extractDialog_) extractDialog_->clearJob();
        // After the next line currentArchive is the new, still unloaded object; the old one is
        // kept alive by previous until the other thread frees it.
        std::unique_ptr<TBSA> previous = std::move(currentArchive);
        currentArchive = std::make_unique<TBSA>();
        TBSA& archive = *currentArchive;
        const std::string name = FileName.toStdString();
        std::string result;
        inBackground(
            [&] {
                // Freed before the load begins, so the two archives' contents are not held in
                // memory together.
                previous.reset();
                result = archive.Load(name, [this](std::string_view Name, int Current, int Total) {
                    showLoadProgress(Name, Current, Total);
                });
            },
            [this] { platform_.ProcessMessages(); });
        // Load returns its error text, or an empty one on success. After an error the views stay
        // empty, and the return leaves just the guarded body.
        if (!result.empty()) {
            setStatus(FromCore(result));
            return;
        }

        // The tree is built off the model, on the loading thread, while the
        // window paints the text; then it is shown at once.
        setStatus(QStringLiteral("File loaded. Build a folders tree... plaese wait"));
        archiveFolders = currentArchive->getFolders();
        const QString shortName = FromCore(currentArchive->getFileName(false));
        std::unique_ptr<TTreeNode> root;
        inBackground(
            [&] {
                // Nothing is attached to a model yet, so these nodes may be built away from the
                // window's thread.
                root = std::make_unique<TTreeNode>();
                root->Text = shortName;
                for (TBSAFolder* folder : archiveFolders) {
                    TTreeNode* node = addFolderPath(root.get(), FromCore(folder->Name));
                    // Only the node of the last path segment gets the folder. A node made merely
                    // as a step on the way keeps no Data unless the archive lists that folder too,
                    // in whatever order.
                    node->Data = folder;
                }
            },
            [this] { platform_.ProcessMessages(); });
        folderTreeModel->BeginUpdate();
        const TTreeNode* shown = folderTreeModel->AdoptRoot(std::move(root));
        folderTreeModel->EndUpdate();
        folderTree->expand(folderTreeModel->IndexFromNode(shown));

        const TBSAHeader& header = currentArchive->getHeader();
        setStatus(QStringLiteral("File \"") + shortName + QStringLiteral("\" successfully loaded in ") +
                  QString::number(platform_.GetTickCount() - t0) + QStringLiteral(" ms. Folders: ") +
                  QString::number(header.folderCount) + QStringLiteral(", Files: ") +
                  QString::number(header.filesCount));
    });
}

void MainWindow::showLoadProgress(std::string_view FileName, int CurrentFile, int TotalFiles) {
    // Limits the display to once in more than 50 ms, as each one holds up the load. The unsigned
    // difference stays right when the counter wraps: from 0xFFFFFFF0 to 0x30 is 64 ms.
    if (static_cast<std::uint32_t>(platform_.GetTickCount() - lastLoadTick) <= 50) return;
    // The load waits while the window shows where it is.
    onWindowThread([&] {
        setStatus(QStringLiteral("Reading \"") + FromCore(FileName) +
                  QStringLiteral("\", Processed ") + QString::number(CurrentFile) +
                  QStringLiteral(" of ") + QString::number(TotalFiles) +
                  QStringLiteral(" files (folders)"));
        platform_.ProcessMessages();
        lastLoadTick = platform_.GetTickCount();
    });
}

TTreeNode* MainWindow::addFolderPath(TTreeNode* Parent, const QString& Path) {
    // One node per backslash-separated segment, walked without recursion so
    // that a path of any depth is safe.
    TTreeNode* node = Parent;
    // With a\b\c start moves through 0, 2 and 4: a and b are found or added on the way, and c,
    // with no backslash after it, is returned. An empty path gives one child with an empty text.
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
    clearViews();
    // The name is read before the archive is released. With none open the views are still cleared,
    // but the status text stays.
    if (currentArchive) {
        setStatus(QStringLiteral("File \"") + FromCore(currentArchive->getFileName(false)) +
                  QStringLiteral("\" closed"));
        releaseArchive();
    }
}

void MainWindow::exitProgram() {
    if (busy()) return;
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

void MainWindow::showSelectedFolder() {
    if (busy()) return;
    TTreeNode* node = selectedNode();
    if (!node) return;
    BusyScope busy(*this);
    guarded([&] {
        fileListModel->Clear();
        // A node without Data is only a step in the path of deeper folders and has no files of its
        // own.
        if (!node->Data) {
            setStatus(QStringLiteral("Folder is empty"));
            return;
        }
        setStatus(QStringLiteral("Building file list... please wait"));

        // The sizes of compressed entries are read from the archive: the
        // rows are made and sorted on another thread, while this one lets
        // the window paint the text above; then they are shown at once.
        TBSAFolder* folder = node->Data;
        std::int64_t total = 0;
        std::vector<TListItem> items;
        inBackground([&] {
            items.reserve(folder->Files.size());
            for (TBSAFile& file : folder->Files) {
                TListItem item;
                // Rows point at the entries inside folder->Files, so that container must not
                // change while the list shows them.
                item.Data = &file;
                item.Caption = FromCore(file.Name);
                item.SubItems[0] = FromCore(file.Ext);
                item.SubItems[1] = FormatSize(file.GetRealSize());
                if (file.Compressed) {
                    item.SubItems[2] = FormatSize(file.CompSize);
                    item.SubItems[3] = QStringLiteral("Yes");
                } else {
                    item.SubItems[3] = QStringLiteral("No");
                }
                total += file.RealSize;
                items.push_back(std::move(item));
            }
            SortByCaption(items);
        }, [this] { platform_.ProcessMessages(); });
        // Counted before the move, which leaves items without its rows.
        const std::size_t count = items.size();
        fileListModel->SetItems(std::move(items));
        setStatus(QStringLiteral("Files in folder: ") + QString::number(count) +
                  QStringLiteral(", Total size: ") + FormatSize(total));
    });
}

// ---- File commands -------------------------------------------------------------------------

void MainWindow::enableFileListMenu() {
    openFileAction->setEnabled(false);
    saveFileAsAction->setEnabled(false);
    extractFilesAction->setEnabled(false);
    const qsizetype selected = selectedRows().size();
    // One selected file can be opened or saved but not extracted through the menu; two or more can
    // only be extracted.
    if (selected == 1) {
        openFileAction->setEnabled(true);
        saveFileAsAction->setEnabled(true);
    } else if (selected > 1) {
        extractFilesAction->setEnabled(true);
    }
}

void MainWindow::openSelectedFile() {
    if (busy()) return;
    const QList<int> rows = selectedRows();
    if (rows.isEmpty()) return;
    TBSAFile* file = fileListModel->Item(rows.first())->Data;
    if (!file) {
        platform_.ShowMessage(QStringLiteral("Bad file data. Pease reopen folder or file"));
        return;
    }
    BusyScope busy(*this);
    guarded([&] {
        TBSAExtractResult result;
        inBackground([&] { file->ExtractToTempFile(result); });
        if (!result.Success) {
            platform_.ShowMessage(FromCore(result.ErrorMsg));
            return;
        }
        platform_.OpenDocument(FromCore(result.FileName));
    });
}

void MainWindow::saveSelectedFileAs() {
    if (busy()) return;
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
        inBackground([&] { file->ExtractTo(target, result); });
        if (!result.Success) platform_.ShowMessage(FromCore(result.ErrorMsg));
    });
}

void MainWindow::extractSelectedFiles() {
    if (busy()) return;
    const QList<int> rows = selectedRows();
    if (rows.isEmpty()) {
        platform_.ShowMessage(QStringLiteral("No files selected"));
        return;
    }
    std::vector<const TBSAFile*> files;
    files.reserve(static_cast<std::size_t>(rows.size()));
    for (int row : rows) {
        const TBSAFile* file = fileListModel->Item(row)->Data;
        // One row without its entry stops the whole command; the dialog has not been given any
        // files yet.
        if (!file) {
            platform_.ShowMessage(QStringLiteral("Bad file data. Pease reopen folder or file"));
            return;
        }
        files.push_back(file);
    }
    if (!extractDialog_) return;
    extractDialog_->setFiles(files);
    // Held while the dialog is open: its job points into the archive, and busy() keeps other
    // commands from releasing that.
    BusyScope busy(*this);
    platform_.ShowModal(extractDialog_);
}

// ---- Folder extraction ------------------------------------------------------------------------

void MainWindow::enableFolderTreeMenu() {
    const bool selected = selectedNode() != nullptr;
    extractFolderAction->setEnabled(selected);
    extractWithSubfoldersAction->setEnabled(selected);
}

void MainWindow::extractFolder() { extractSelectedFolder(false); }

void MainWindow::extractFolderWithSubfolders() { extractSelectedFolder(true); }

void MainWindow::extractSelectedFolder(bool WithSubfolders) {
    if (busy()) return;
    // collectFolders only appends, so what an earlier command collected must go first.
    foldersToExtract.clear();
    const TTreeNode* node = selectedNode();
    if (!node) {
        platform_.ShowMessage(QStringLiteral("No selected folder"));
        return;
    }
    collectFolders(node, WithSubfolders);
    // Also reached for a node that is only a path step: if just meshes\armor is listed, meshes
    // alone collects nothing, while with subfolders it collects armor.
    if (foldersToExtract.empty()) {
        platform_.ShowMessage(QStringLiteral("Selected folder is empty!"));
        return;
    }
    if (!extractDialog_) return;
    extractDialog_->setFolders(foldersToExtract);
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
        // Children are pushed last to first so that the first is popped next: A with children B
        // and C pushes C, then B, and B's whole branch is done before C.
        for (auto child = node->Children.rbegin(); child != node->Children.rend(); ++child)
            pending.push_back(child->get());
    }
}
