// SPDX-License-Identifier: GPL-3.0-or-later
#include "MainWindow.h"

#include <algorithm>
#include <cstdio>

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenuBar>
#include <QScreen>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include "AboutDialog.h"
#include "Artwork.h"
#include "BackgroundWork.h"
#include "Browser.h"
#include "DataFolderWindow.h"
#include "DragOut.h"
#include "ExtractDialog.h"
#include "FileList.h"
#include "FileSearch.h"
#include "FolderTree.h"
#include "Settings.h"
#include "PreviewPane.h"
#include "ArchiveEdit.h"
#include "SaveArchiveDialog.h"
#include "ShowErrors.h"
#include "StatusPanel.h"
#include "WindowParts.h"
#include "Platform.h"

// ---- Construction -----------------------------------------------------------------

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
    // The code page names are read in, as chosen last.
    if (settings_) nameEncoding_ = settings_->NameEncoding();
    createMenus();
    createBrowser();
    createContextMenus();
    createEditMenu();

    // The copies made for drags go when the program ends: with the window,
    // or before, when the application quits (an end that skips the
    // window's destruction included).
    dragFolders_ = std::make_unique<TDragFolders>();
    connect(qApp, &QCoreApplication::aboutToQuit, this, &MainWindow::removeTemporaryFiles);

    statusPanel = AddStatusPanel(this, QStringLiteral("statusPanel"));
    connect(statusPanel, &TStatusPanel::textChanged, this, &MainWindow::statusTextChanged);

    // Client area 725 x 505 below the menu bar, splitter at 215, centred.
    resize(725, 505 + menuBar()->sizeHint().height());
    splitter->setSizes({215, 725 - 215 - splitter->handleWidth()});
    restoreLayout();
    if (settings_ && settings_->PreviewShown().value_or(false)) setPreviewShown(true);
    fillRecentArchivesMenu();
    CentreOnScreen(this);
}

void MainWindow::createBrowser() {
    // Tree and list either side of the splitter; above the list, the find
    // bar, hidden until asked for.
    splitter = MakeSplitter(Qt::Horizontal, this);
    folderTreeModel = new TFolderTreeModel(this);
    folderTreeModel->SetImages(treeImages);
    fileListModel = new TFileListModel(this);
    fileListModel->SetImage(treeImages[0]);
    auto* listPane = new QWidget(splitter);
    auto* listLayout = new QVBoxLayout(listPane);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    listLayout->addWidget(createFindBar(listPane));
    browser_ = TBrowser::For(*this, platform_,
                             {folderTreeModel, splitter, QStringLiteral("folderTree"),
                              fileListModel, listPane, QStringLiteral("fileList")});
    folderTree = browser_->Tree;
    fileList = browser_->List;
    listLayout->addWidget(fileList, 1);
    connect(folderTree, &TFolderTreeView::DragStarted, this, &MainWindow::dragSelectedFolder);
    // With several archives, the commands follow the root selected.
    connect(folderTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& Index) {
                activateArchiveOf(folderTreeModel->NodeFromIndex(Index));
            });
    connect(folderTreeModel, &QAbstractItemModel::modelReset, this, &MainWindow::expandRoots);
    fileList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    fileList->setContextMenuPolicy(Qt::CustomContextMenu);
    // Enter on a file opens it, as a double click does.
    connect(fileList, &TFileListView::EnterPressed, this, &MainWindow::openSelectedFile);
    connect(fileList, &QAbstractItemView::doubleClicked, this, &MainWindow::openSelectedFile);
    connect(fileList, &TFileListView::DragStarted, this, &MainWindow::dragSelectedFiles);

    // The preview beside the list, hidden until asked for.
    previewSplitter = MakeSplitter(Qt::Horizontal, splitter);
    previewSplitter->setObjectName(QStringLiteral("previewSplitter"));
    previewSplitter->addWidget(listPane);
    previewPane = new TPreviewPane(previewSplitter);
    previewPane->SetPlatform(&platform_);
    previewSplitter->addWidget(previewPane);
    previewSplitter->setStretchFactor(0, 1);
    previewSplitter->setStretchFactor(1, 1);
    previewPane->hide();
    connect(fileList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &MainWindow::updatePreview);
    connect(fileList->model(), &QAbstractItemModel::modelReset, this, &MainWindow::updatePreview);

    splitter->addWidget(folderTree);
    splitter->addWidget(previewSplitter);
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    setCentralWidget(splitter);
    setAcceptDrops(true);
    setTabOrder(folderTree, fileList);
}

MainWindow::~MainWindow() {
    // The search's worker may be reading the archive's entries.
    fileSearch->Stop();
    clearViews();
    // Every root goes before the archives its nodes refer to.
    folderTreeModel->Clear();
    removeTemporaryFiles();
}

// Can run twice in one exit, on aboutToQuit and again from the destructor.
void MainWindow::removeTemporaryFiles() {
    // The window is gone or going: what could not be removed is told on
    // standard error.
    const std::string left = dragFolders_->RemoveAll();
    if (!left.empty()) std::fprintf(stderr, "pelkran: %s\n", left.c_str());
}

void MainWindow::setKeyboardFillDelay(int Milliseconds) {
    browser_->KeyboardFill->setInterval(Milliseconds);
}

void MainWindow::setDialogs(ExtractDialog* extractDialog, AboutDialog* aboutDialog) {
    extractDialog_ = extractDialog;
    aboutDialog_ = aboutDialog;
    if (!settings_ || !extractDialog_) return;
    const QString outputFolder = settings_->OutputFolder();
    if (!outputFolder.isEmpty()) extractDialog_->setOutputFolder(outputFolder);
    const TWindowSettings::TConversions boxes = settings_->Conversions(QStringLiteral("ExtractDialog"));
    extractDialog_->setConversions({boxes.ToPng, boxes.ToWav, boxes.SplitFuz});
    // The check boxes as a run leaves them are what the next start shows.
    connect(extractDialog_, &ExtractDialog::outputFolderUsed, this, [this] {
        const TConvertOptions used = extractDialog_->conversions();
        settings_->SetConversions(QStringLiteral("ExtractDialog"), {used.ToPng, used.ToWav, used.SplitFuz});
        settings_->Sync();
    });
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
        // Width and height are limited separately: 2560 x 900 on a screen with 1920 x 1040
        // available becomes 1920 x 900.
        if (QScreen* screen = QGuiApplication::primaryScreen())
            fitted = fitted.boundedTo(screen->availableGeometry().size());
        resize(fitted);
    }
    if (const std::optional<QList<int>> sizes = settings_->SplitterSizes(splitter->count()))
        splitter->setSizes(*sizes);
    if (const std::optional<QList<int>> sizes = settings_->PreviewSplitterSizes())
        previewSplitter->setSizes(*sizes);
    QHeaderView* header = fileList->header();
    const std::vector<std::optional<int>> widths = settings_->ColumnWidths(
        static_cast<int>(TFileListModel::Columns.size()), header->minimumSectionSize());
    // A column without a stored width keeps the one it has.
    for (std::size_t i = 0; i < widths.size(); ++i)
        if (widths[i]) header->resizeSection(static_cast<int>(i), *widths[i]);
}

void MainWindow::saveSettings() {
    // Without settings nothing is kept, and the window works on its defaults.
    if (!settings_) return;
    // A maximized window is remembered at the size it comes back to.
    const QSize size = isMaximized() || isFullScreen() ? normalGeometry().size() : this->size();
    if (size.isValid()) settings_->SetWindowSize(size);
    settings_->SetSplitterSizes(splitter->sizes());
    // A hidden preview has no width of its own, and saving then would overwrite the last useful
    // split. isVisibleTo asks whether the pane would show with the window, so the answer does not
    // depend on the window itself being visible.
    if (previewPane->isVisibleTo(this)) settings_->SetPreviewSplitterSizes(previewSplitter->sizes());
    QList<int> widths;
    for (std::size_t i = 0; i < TFileListModel::Columns.size(); ++i)
        widths << fileList->header()->sectionSize(static_cast<int>(i));
    settings_->SetColumnWidths(widths);
    settings_->Sync();
}

// ---- Helpers ------------------------------------------------------------------------

void MainWindow::guarded(const std::function<void()>& Command) {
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
}

void MainWindow::clearViews() {
    // The preview's worker may be reading an entry of the archive.
    previewPane->Quiesce();
    previewPane->ShowNothing();
    fileListModel->Clear();
    clearTree();
}

void MainWindow::releaseArchive() {
    fileSearch->SetArchive({});
    archiveFolders.clear();
    foldersToExtract.clear();
    if (extractDialog_) extractDialog_->clearJob();
    edit_.reset(); // it reads the archive's entries
    meshFiles_.reset();
    currentArchive.reset();
}

TTreeNode* MainWindow::selectedNode() const {
    return folderTreeModel->NodeFromIndex(browser_->SelectedFolder());
}

QList<int> MainWindow::selectedRows() const {
    QList<int> rows;
    for (const QModelIndex& index : fileList->selectionModel()->selectedRows())
        rows << index.row();
    // The selection model promises no order, so the rows are sorted to run from top to bottom.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Joins the names from below the top-level node down to Node, which must not be null. A name is
// added only while its node has a grandparent, so the root and the top-level node stay out: root >
// A > meshes > armor gives "meshes\armor". For A itself no parts are collected, and its own text
// is returned.
QString MainWindow::nodePath(const TTreeNode* Node) const {
    QStringList parts;
    for (const TTreeNode* node = Node; node && node->Parent && node->Parent->Parent;
         node = node->Parent)
        parts.prepend(node->Text);
    return parts.isEmpty() ? Node->Text : parts.join(u'\\');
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
    // Changes not saved: asked about first, and Cancel keeps the window.
    if (!busy() && !settleAllPendingChanges()) {
        Event->ignore();
        return;
    }
    saveSettings();
    QMainWindow::closeEvent(Event);
}
