// SPDX-License-Identifier: GPL-3.0-or-later
#include "DataFolderWindow.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QFileIconProvider>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include "Artwork.h"
#include "BackgroundWork.h"
#include "Browser.h"
#include "BrowserList.h"
#include "CompareView.h"
#include "DataJobDialog.h"
#include "DataList.h"
#include "DataOpenDialog.h"
#include "DataProviders.h"
#include "DataSearch.h"
#include "DragOut.h"
#include "ShowErrors.h"
#include "StatusPanel.h"
#include "PreviewPane.h"
#include "WindowParts.h"
#include "Platform.h"

// Builds the Data folder window and keeps its state: what is selected, whether it is busy, and how
// it lets a folder go. Choosing a file in the list refreshes the providers panel and the preview,
// and starts a short delay before hashing. Long work runs on another thread while events are still
// handled here, so commands can be asked for in the middle of one another; busyDepth_ and
// dialogOpen_ decide what is refused. The views point into the open folder, so they are emptied
// before it is released.
DataFolderWindow::DataFolderWindow(TPlatform& Platform, QWidget* Parent)
    : QMainWindow(Parent, Qt::Window), platform_(Platform) {
    setObjectName(QStringLiteral("DataFolderWindow"));
    setWindowTitle(QStringLiteral("Data folder"));
    setWindowIcon(ProgramIcon());
    setFont(FormFont(11));
    // The copies made for drags go when the program ends: with the window,
    // or before, when the application quits.
    dragFolders_ = std::make_unique<TDragFolders>();
    connect(qApp, &QCoreApplication::aboutToQuit, this, &DataFolderWindow::removeTemporaryFiles);
    createMenus();

    // Above the views: what the index has to say about the order.
    auto* central = new QWidget(this);
    auto* centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    centralLayout->setSpacing(2);
    createNotesBar(central);
    centralLayout->addWidget(notesBar);

    // The tree left; the list above the providers right.
    splitter = MakeSplitter(Qt::Horizontal, central);
    centralLayout->addWidget(splitter, 1);
    // Sets listSplitter, folderTree and fileList, so it has to come before createProvidersPane and
    // the layout below.
    createBrowser(splitter);
    createProvidersPane(listSplitter);
    previewSplitter = MakeSplitter(Qt::Horizontal, splitter);
    previewSplitter->setObjectName(QStringLiteral("dataPreviewSplitter"));
    previewSplitter->addWidget(listSplitter);
    previewPane = new TPreviewPane(previewSplitter);
    previewPane->SetPlatform(&platform_);
    previewSplitter->addWidget(previewPane);
    // Matches previewAction, which starts unchecked.
    previewPane->hide();
    // A widget created with a splitter as its parent already sits in it, in order of creation.
    // Adding it again moves it to the end, so these calls settle the order: tree first, then the
    // list with its preview.
    splitter->addWidget(folderTree);
    splitter->addWidget(previewSplitter);
    // The tree keeps its width when the window grows, and the right side takes the difference.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    listSplitter->addWidget(listPane_);
    listSplitter->addWidget(providersPane);
    listSplitter->setStretchFactor(0, 3);
    listSplitter->setStretchFactor(1, 1);
    setCentralWidget(central);
    setTabOrder(folderTree, fileList);
    setTabOrder(fileList, providersList);

    statusPanel = AddStatusPanel(this, QStringLiteral("dataStatusPanel"));
    // Connected after the panel is made, so its first text, "Ready", is not announced through
    // statusTextChanged.
    connect(statusPanel, &TStatusPanel::textChanged, this, &DataFolderWindow::statusTextChanged);
    openDialog = new TDataOpenDialog(platform_, this);
    jobDialog = new TDataJobDialog(platform_, this);
    compareView = new TCompareView(this);

    resize(1000, 640);
    // With the handle 3 pixels wide the right side gets 1000 - 240 - 3 = 757.
    splitter->setSizes({240, 1000 - 240 - splitter->handleWidth()});
    listSplitter->setSizes({400, 170});
    // Centring uses the window's size, so it follows the resize.
    CentreOnScreen(this);
    showProviders();
    // No folder is open yet, so this turns off the conflict check, the search and both filters.
    enableCommands();
}

void DataFolderWindow::createMenus() {
    const QIcon folderImage = QFileIconProvider().icon(QAbstractFileIconProvider::Folder);
    // Menus and the tool bar that repeats the checks and the filters.
    fileMenu = menuBar()->addMenu(QStringLiteral("&File"));
    openAction = fileMenu->addAction(folderImage, QStringLiteral("Open &Data folder..."));
    openAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
    checkConflictsAction = fileMenu->addAction(QStringLiteral("C&heck conflicts"));
    checkConflictsAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+K")));
    checkConflictsAction->setToolTip(
        QStringLiteral("Compare the contents of every conflict whose sizes agree"));
    findAction = fileMenu->addAction(QStringLiteral("&Find..."));
    findAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+F")));
    fileMenu->addSeparator();
    closeAction = fileMenu->addAction(QStringLiteral("&Close"));
    closeAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+W")));
    viewMenu = menuBar()->addMenu(QStringLiteral("&View"));
    conflictsOnlyAction = viewMenu->addAction(QStringLiteral("&Conflicts only"));
    conflictsOnlyAction->setToolTip(QStringLiteral("Show only files that several sources provide"));
    differentOnlyAction = viewMenu->addAction(QStringLiteral("&Different only"));
    viewMenu->addSeparator();
    previewAction = viewMenu->addAction(QStringLiteral("&Preview"));
    previewAction->setCheckable(true);
    previewAction->setShortcut(QKeySequence(Qt::Key_F3));
    // toggled also fires when code checks the action, so the pane follows the check mark however
    // it was set.
    connect(previewAction, &QAction::toggled, this, &DataFolderWindow::setPreviewShown);
    dragConversions = std::make_unique<TDragConversions>(viewMenu);
    differentOnlyAction->setToolTip(
        QStringLiteral("Show only files whose sources' contents are known to differ"));
    filterGroup = new QActionGroup(this);
    // At most one filter is checked, and choosing the checked one again clears it. That leaves
    // neither checked, which the handler below reads as TDataFilter::All.
    filterGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (QAction* action : {conflictsOnlyAction, differentOnlyAction}) {
        action->setCheckable(true);
        filterGroup->addAction(action);
    }
    connect(openAction, &QAction::triggered, this, &DataFolderWindow::chooseAndOpen);
    connect(checkConflictsAction, &QAction::triggered, this, &DataFolderWindow::checkConflicts);
    connect(findAction, &QAction::triggered, this, &DataFolderWindow::showFindBar);
    connect(closeAction, &QAction::triggered, this, &QWidget::close);
    // The group's triggered signal comes from the user's choice and not from setChecked, so code
    // may set the check marks without setting the filter a second time.
    connect(filterGroup, &QActionGroup::triggered, this, [this] {
        setFilter(conflictsOnlyAction->isChecked()   ? TDataFilter::Conflicts
                  : differentOnlyAction->isChecked() ? TDataFilter::Different
                                                     : TDataFilter::All);
    });
    toolBar = addToolBar(QStringLiteral("Filters"));
    toolBar->setObjectName(QStringLiteral("dataToolBar"));
    toolBar->setMovable(false);
    toolBar->setFloatable(false);
    toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // With its toggle action hidden and the window's context menu off, the user has no menu from
    // which to hide the tool bar.
    toolBar->toggleViewAction()->setVisible(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    toolBar->addAction(checkConflictsAction);
    toolBar->addSeparator();
    toolBar->addAction(conflictsOnlyAction);
    toolBar->addAction(differentOnlyAction);
}

void DataFolderWindow::createNotesBar(QWidget* Parent) {
    notesBar = new QFrame(Parent);
    notesBar->setObjectName(QStringLiteral("notesBar"));
    auto* notesLayout = new QHBoxLayout(notesBar);
    notesLayout->setContentsMargins(6, 4, 6, 4);
    notesLayout->setSpacing(6);
    notesIcon = new QLabel(notesBar);
    notesIcon->setAlignment(Qt::AlignTop);
    notesLabel = new QLabel(notesBar);
    notesLabel->setObjectName(QStringLiteral("notesLabel"));
    notesLabel->setWordWrap(true);
    // Plain text keeps Qt from reading anything that looks like a tag in a note as markup.
    notesLabel->setTextFormat(Qt::PlainText);
    notesLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    notesLayout->addWidget(notesIcon);
    notesLayout->addWidget(notesLabel, 1);
    notesBar->hide();
}

void DataFolderWindow::createBrowser(QWidget* Parent) {
    QFileIconProvider icons;
    treeModel = new TDataTreeModel(this);
    treeModel->SetImage(icons.icon(QAbstractFileIconProvider::Folder));
    // The tree view shows this filter and not treeModel itself, so an index from the view must go
    // through treeFilter to reach its node, as selectedNode does.
    treeFilter = new TDataTreeFilter(treeModel, this);
    listModel = new TDataListModel(this);
    listModel->SetImage(icons.icon(QAbstractFileIconProvider::File));
    listSplitter = MakeSplitter(Qt::Vertical, Parent);
    // The find bar above the list.
    listPane_ = new QWidget(listSplitter);
    auto* listLayout = new QVBoxLayout(listPane_);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    listLayout->addWidget(createFindBar(listPane_));
    browser_ = TBrowser::For(*this, platform_,
                             {treeFilter, Parent, QStringLiteral("dataTree"), listModel, listPane_,
                              QStringLiteral("dataList")});
    // These are second names for the browser's own widgets and actions, kept so that the rest of
    // the window can reach them directly.
    folderTree = browser_->Tree;
    fileList = browser_->List;
    listLayout->addWidget(fileList, 1);
    fileList->setSelectionMode(QAbstractItemView::SingleSelection);
    fileList->header()->setStretchLastSection(true);
    folderTreeMenu = browser_->FolderMenu;
    extractFolderAction = browser_->ExtractFolderAction;
    extractWithSubfoldersAction = browser_->ExtractWithSubfoldersAction;
    connect(extractFolderAction, &QAction::triggered, this, &DataFolderWindow::extractFolder);
    connect(extractWithSubfoldersAction, &QAction::triggered, this,
            &DataFolderWindow::extractFolderWithSubfolders);

    // refillKeep_ is read when the timer fires, not when it is started, so the value set last is
    // the one kept selected.
    refill_ = MakeWhenFreeTimer(
        this, 50, [this] { return busy(); }, [this] { fillList(refillKeep_); });
    // A change of row starts this timer anew. Stepping through files 100 ms apart therefore hashes
    // nothing until the selection has rested on one for 150 ms.
    hashDelay_ = new QTimer(this);
    hashDelay_->setSingleShot(true);
    hashDelay_->setInterval(150);
    connect(hashDelay_, &QTimer::timeout, this, &DataFolderWindow::hashSelectedFile);
    connect(fileList, &TFileListView::DragStarted, this, &DataFolderWindow::dragSelectedFile);
    // Bound to the selection model the list has now. Giving the list another model would replace
    // that object and silence this connection. The providers panel is refreshed before the
    // preview, which shows that panel's selected provider.
    connect(fileList->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] {
        showProviders();
        hashDelay_->start();
        updatePreview();
    });
}

// Builds the panel under the list: a heading with the two buttons, a failure line that stays
// hidden until there is something to tell, and the table of providers. The buttons, the context
// menu and a double click lead to the same two commands, which take their provider from the
// table's current row.
void DataFolderWindow::createProvidersPane(QWidget* Parent) {
    providersPane = new QWidget(Parent);
    auto* providersLayout = new QVBoxLayout(providersPane);
    providersLayout->setContentsMargins(0, 2, 0, 0);
    providersLayout->setSpacing(2);
    auto* providersHead = new QHBoxLayout;
    providersHead->setContentsMargins(4, 0, 2, 0);
    providersLabel = new QLabel(providersPane);
    providersLabel->setObjectName(QStringLiteral("providersLabel"));
    providersLabel->setTextFormat(Qt::PlainText);
    providersLabel->setMinimumWidth(100);
    extractVersionButton =
        new QPushButton(QStringLiteral("Extract this version..."), providersPane);
    extractVersionButton->setAutoDefault(false);
    providersHead->addWidget(providersLabel, 1);
    providersHead->addWidget(extractVersionButton);
    compareButton = new QPushButton(QStringLiteral("Compare..."), providersPane);
    compareButton->setObjectName(QStringLiteral("compareButton"));
    compareButton->setAutoDefault(false);
    compareButton->setToolTip(
        QStringLiteral("Show the winning version and the selected one side by side"));
    providersHead->addWidget(compareButton);
    connect(compareButton, &QPushButton::clicked, this, &DataFolderWindow::compareVersions);
    providersLayout->addLayout(providersHead);
    providersFailure = new QLabel(providersPane);
    providersFailure->setObjectName(QStringLiteral("providersFailure"));
    providersFailure->setTextFormat(Qt::PlainText);
    providersFailure->setWordWrap(true);
    providersFailure->setTextInteractionFlags(Qt::TextSelectableByMouse);
    providersFailure->setContentsMargins(4, 0, 2, 0);
    providersFailure->setStyleSheet(QStringLiteral("color: #b01c1c;"));
    providersFailure->hide();
    providersLayout->addWidget(providersFailure);
    providersModel = new TDataProvidersModel(this);
    providersList = new QTreeView(providersPane);
    providersList->setObjectName(QStringLiteral("providersList"));
    providersList->setModel(providersModel);
    providersList->setRootIsDecorated(false);
    providersList->setItemsExpandable(false);
    providersList->setUniformRowHeights(true);
    providersList->setAllColumnsShowFocus(true);
    providersList->setSelectionMode(QAbstractItemView::SingleSelection);
    providersList->setSelectionBehavior(QAbstractItemView::SelectRows);
    providersList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    providersList->setContextMenuPolicy(Qt::CustomContextMenu);
    SizeColumns(providersList, providersModel->ColumnList());
    // Has to follow SizeColumns, which turns stretching off.
    providersList->header()->setStretchLastSection(true);
    providersLayout->addWidget(providersList, 1);
    connect(extractVersionButton, &QPushButton::clicked, this,
            &DataFolderWindow::extractSelectedVersion);

    providersMenu = new QMenu(this);
    extractVersionAction = providersMenu->addAction(QStringLiteral("&Extract this version..."));
    connect(extractVersionAction, &QAction::triggered, this,
            &DataFolderWindow::extractSelectedVersion);
    compareAction = providersMenu->addAction(QStringLiteral("&Compare with the winner..."));
    connect(compareAction, &QAction::triggered, this, &DataFolderWindow::compareVersions);
    connect(providersList, &QWidget::customContextMenuRequested, this, [this](const QPoint& At) {
        // No menu while a command runs, or when the panel shows no file.
        if (busy() || !providersModel->HasPath()) return;
        const QModelIndex index = providersList->indexAt(At);
        // The menu's commands act on the current row, so the row under the mouse is made current
        // first. A click below the last row leaves the selection as it was.
        if (index.isValid())
            providersList->selectionModel()->setCurrentIndex(
                index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        platform_.PopupMenu(providersMenu, providersList->viewport()->mapToGlobal(At));
    });
    // The selection model comes with setModel, so this connection has to be made after it.
    connect(providersList->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &DataFolderWindow::updatePreview);
    connect(providersList, &QAbstractItemView::doubleClicked, this,
            &DataFolderWindow::extractSelectedVersion);
}

DataFolderWindow::~DataFolderWindow() {
    // The search's worker and the views refer into the Data folder: they
    // go first.
    dataSearch->Stop();
    // Members such as data_ are destroyed before the base class deletes the child models and
    // views. Without this the models would outlive the folder they point into.
    clearViews();
    // May be the second call, as aboutToQuit runs it too.
    removeTemporaryFiles();
}

void DataFolderWindow::setHashDelay(int Milliseconds) {
    hashDelay_->setInterval(Milliseconds);
}

// ---- Helpers ------------------------------------------------------------------------

void DataFolderWindow::guarded(const std::function<void()>& Command) {
    ShowingErrors(platform_, Command);
}

// While the work runs, ProcessMessages lets events through, so slots of this window can be called
// before this returns. abandonWork reaches the running work through work_. A caller has to check
// the result: after false the work was left to end alone and its outcome must not be used.
bool DataFolderWindow::inBackground(std::function<void()> Work) {
    return RunTracked(work_, std::move(Work), [this] { platform_.ProcessMessages(); });
}

QString DataFolderWindow::statusText() const {
    return statusPanel->text();
}

// The panel's textChanged passes the text on as statusTextChanged.
void DataFolderWindow::setStatus(const QString& Text) {
    statusPanel->setText(Text);
}

// The counts also decide whether "Check conflicts" is available, so the text and the commands are
// brought up to date together.
void DataFolderWindow::showCounts() {
    setStatus(countsText());
    enableCommands();
}

void DataFolderWindow::enableCommands() {
    const bool open = data_ != nullptr;
    // Available only while some status is still unknown; once Unknown reaches 0 there is nothing
    // left to compare. Testing open first keeps a null data_ from being used.
    checkConflictsAction->setEnabled(open && data_->Counts().Unknown > 0);
    findAction->setEnabled(open);
    conflictsOnlyAction->setEnabled(open);
    differentOnlyAction->setEnabled(open);
}

// Empties what the window shows of a folder but leaves data_ alone; the caller releases it
// afterwards, so that no view is left pointing into a folder that is gone.
void DataFolderWindow::clearViews() {
    previewPane->ShowNothing();
    if (compareView) {
        compareView->Clear();
        compareView->hide();
    }
    // A timer left running would fire after the models are emptied and act on a selection that no
    // longer exists.
    hashDelay_->stop();
    refill_->stop();
    browser_->KeyboardFill->stop();
    providersModel->Clear();
    listModel->Clear();
    treeModel->Clear();
    notesText_.clear();
    notesBar->hide();
    // Failures are kept by path number, and the next folder uses the same numbers for other files.
    failures_.clear();
    toldErrors_.clear();
}

TDataNode* DataFolderWindow::selectedNode() const {
    return treeFilter->NodeFromIndex(browser_->SelectedFolder());
}

// Nothing when the list has no current row or the model has no entry for it. The answer holds for
// the present listing, so ask again after the list is refilled.
std::optional<std::uint32_t> DataFolderWindow::selectedPath() const {
    const QModelIndex current = fileList->selectionModel()->currentIndex();
    if (!current.isValid()) return std::nullopt;
    const TDataRow* row = listModel->Row(current.row());
    if (!row) return std::nullopt;
    return row->Path;
}

// The table's row number is taken as the provider's number, so the table must keep the providers'
// order: row 2 is provider 2. No selection gives 0, the same as choosing the winner, and a caller
// cannot tell the two apart from this value.
std::uint32_t DataFolderWindow::selectedProvider() const {
    const QModelIndex current = providersList->selectionModel()->currentIndex();
    return current.isValid() ? static_cast<std::uint32_t>(current.row()) : 0;
}

// True means that closing may go on, not that the work has ended. An idle window answers true at
// once. An open job dialog, or a busy state with no work behind it, answers false and changes
// nothing. Otherwise the work is told to end alone, and busyDepth_ stays raised until the
// interrupted command returns.
bool DataFolderWindow::abandonWork() {
    if (!busy()) return true;
    if (dialogOpen_ || !work_) return false;
    abandoned_ = true;
    work_->Abandon();
    return true;
}

// busyDepth_ is a count, so a dialog opened from a command that is already busy takes it from 1 to
// 2 and back to 1, and the window stays busy until that command ends too. While dialogOpen_ is set
// abandonWork refuses, so the window cannot be closed under its dialog. The job is cleared once
// the dialog is done.
void DataFolderWindow::runJobDialog() {
    TBusyScope busy(busyDepth_);
    dialogOpen_ = true;
    platform_.ShowModal(jobDialog);
    dialogOpen_ = false;
    jobDialog->clearJob();
}

// Ignoring the event keeps the window open when its work cannot be left. By default Qt hides a
// closed window without destroying it, so the folder is let go here and not left to the
// destructor.
void DataFolderWindow::closeEvent(QCloseEvent* Event) {
    if (busy() && !abandonWork()) {
        Event->ignore();
        return;
    }
    // Whatever was left to end alone keeps its own share of the folder.
    forgetDataFolder();
    QMainWindow::closeEvent(Event);
}
