#include "DataFolderWindow.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QDir>
#include <QFileIconProvider>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

#include "Artwork.h"
#include "BackgroundWork.h"
#include "DataJobDialog.h"
#include "DataList.h"
#include "DataOpenDialog.h"
#include "DataProviders.h"
#include "FolderTree.h"
#include "NameOrder.h"
#include "NumberText.h"
#include "ShowErrors.h"
#include "StatusPanel.h"
#include "platform/Platform.h"

namespace {

QString FromCore(std::string_view Text) {
    return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
}

// A folder as the window shows it: below the home folder as "~/...".
QString ShownFolder(const QString& Folder) {
    const QString home = QDir::homePath();
    if (home.size() > 1 && Folder.startsWith(home + u'/')) return u'~' + Folder.mid(home.size());
    return QDir::toNativeSeparators(Folder);
}

// The notes bar shows this many lines; all of them are in its tooltip.
constexpr int kShownNoteLines = 7;

// Sets a view's columns to their captions' widths and alignment.
template <class TColumns> void SizeColumns(QTreeView* View, const TColumns& Columns) {
    QHeaderView* header = View->header();
    header->setStretchLastSection(false);
    header->setSectionsMovable(false);
    for (std::size_t i = 0; i < Columns.size(); ++i) {
        header->setSectionResizeMode(static_cast<int>(i), QHeaderView::Interactive);
        header->resizeSection(static_cast<int>(i), Columns[i].Width);
    }
}

// A message about hashes that could not be made: the first reason in the
// text, all of them in the details.
TMessage HashErrorsMessage(const std::vector<std::string>& Errors) {
    QString details;
    for (const std::string& line : Errors)
        details += FromCore(line) + u'\n';
    return {QStringLiteral("Some contents could not be compared: ") +
                FormatCount(static_cast<std::int64_t>(Errors.size()), "content", "contents") +
                QStringLiteral(" not read\n") + FromCore(Errors.front()),
            TMessageIcon::Warning, details.trimmed()};
}

} // namespace

struct DataFolderWindow::BusyScope : TBusyScope {
    explicit BusyScope(DataFolderWindow& Window) : TBusyScope(Window.busyDepth_) {}
};

// What an open works with on the loading thread. The job owns all of it, so
// that an open left to end alone (the program is ending) touches nothing
// of the window.
struct DataFolderWindow::LoadJob {
    std::shared_ptr<TDataFolder> previous;
    std::shared_ptr<TDataFolder> data = std::make_shared<TDataFolder>();
    std::string folder;
    TDataFolderOptions options;
    QString rootText;
    std::string result;
    std::unique_ptr<TDataNode> root;
    // The tick of the last progress display; read on the loading thread,
    // written on the window's thread while the load waits.
    std::uint32_t lastTick = 0;
};

DataFolderWindow::DataFolderWindow(TPlatform& Platform, QWidget* Parent)
    : QMainWindow(Parent, Qt::Window), platform_(Platform) {
    setObjectName(QStringLiteral("DataFolderWindow"));
    setWindowTitle(QStringLiteral("Data folder"));
    setWindowIcon(ProgramIcon());
    setFont(FormFont(11));
    QFileIconProvider icons;
    const QIcon fileImage = icons.icon(QAbstractFileIconProvider::File);
    const QIcon folderImage = icons.icon(QAbstractFileIconProvider::Folder);

    // Menus and the tool bar that repeats the checks and the filters.
    fileMenu = menuBar()->addMenu(QStringLiteral("&File"));
    openAction = fileMenu->addAction(folderImage, QStringLiteral("Open &Data folder..."));
    openAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
    checkConflictsAction = fileMenu->addAction(QStringLiteral("C&heck conflicts"));
    checkConflictsAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+K")));
    checkConflictsAction->setToolTip(
        QStringLiteral("Compare the contents of every conflict whose sizes agree"));
    fileMenu->addSeparator();
    closeAction = fileMenu->addAction(QStringLiteral("&Close"));
    closeAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+W")));
    viewMenu = menuBar()->addMenu(QStringLiteral("&View"));
    conflictsOnlyAction = viewMenu->addAction(QStringLiteral("&Conflicts only"));
    conflictsOnlyAction->setToolTip(QStringLiteral("Show only files that several sources provide"));
    differentOnlyAction = viewMenu->addAction(QStringLiteral("&Different only"));
    differentOnlyAction->setToolTip(
        QStringLiteral("Show only files whose sources' contents are known to differ"));
    filterGroup = new QActionGroup(this);
    filterGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (QAction* action : {conflictsOnlyAction, differentOnlyAction}) {
        action->setCheckable(true);
        filterGroup->addAction(action);
    }
    connect(openAction, &QAction::triggered, this, &DataFolderWindow::chooseAndOpen);
    connect(checkConflictsAction, &QAction::triggered, this, &DataFolderWindow::checkConflicts);
    connect(closeAction, &QAction::triggered, this, &QWidget::close);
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
    toolBar->toggleViewAction()->setVisible(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    toolBar->addAction(checkConflictsAction);
    toolBar->addSeparator();
    toolBar->addAction(conflictsOnlyAction);
    toolBar->addAction(differentOnlyAction);

    // Above the views: what the index has to say about the order.
    auto* central = new QWidget(this);
    auto* centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    centralLayout->setSpacing(2);
    notesBar = new QFrame(central);
    notesBar->setObjectName(QStringLiteral("notesBar"));
    auto* notesLayout = new QHBoxLayout(notesBar);
    notesLayout->setContentsMargins(6, 4, 6, 4);
    notesLayout->setSpacing(6);
    notesIcon = new QLabel(notesBar);
    notesIcon->setAlignment(Qt::AlignTop);
    notesLabel = new QLabel(notesBar);
    notesLabel->setObjectName(QStringLiteral("notesLabel"));
    notesLabel->setWordWrap(true);
    notesLabel->setTextFormat(Qt::PlainText);
    notesLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    notesLayout->addWidget(notesIcon);
    notesLayout->addWidget(notesLabel, 1);
    notesBar->hide();
    centralLayout->addWidget(notesBar);

    // The tree left; the list above the providers right.
    splitter = new QSplitter(Qt::Horizontal, central);
    splitter->setHandleWidth(3);
    splitter->setChildrenCollapsible(false);
    centralLayout->addWidget(splitter, 1);

    treeModel = new TDataTreeModel(this);
    treeModel->SetImage(folderImage);
    treeFilter = new TDataTreeFilter(treeModel, this);
    folderTree = new TFolderTreeView(splitter);
    folderTree->setObjectName(QStringLiteral("dataTree"));
    folderTree->setModel(treeFilter);
    folderTree->setHeaderHidden(true);
    folderTree->header()->setStretchLastSection(false);
    folderTree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    folderTree->setIndentation(19);
    folderTree->setUniformRowHeights(true);
    folderTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    folderTree->setSelectionMode(QAbstractItemView::SingleSelection);
    keyboardFill_ = new QTimer(this);
    keyboardFill_->setSingleShot(true);
    keyboardFill_->setInterval(250);
    connect(keyboardFill_, &QTimer::timeout, this, [this] {
        if (busy())
            keyboardFill_->start();
        else
            showSelectedFolder();
    });
    connect(folderTree, &TFolderTreeView::Clicked, this, [this] {
        keyboardFill_->stop();
        showSelectedFolder();
    });
    connect(folderTree, &TFolderTreeView::MovedByKeyboard, keyboardFill_,
            qOverload<>(&QTimer::start));
    connect(folderTree, &TFolderTreeView::EnterPressed, this, [this] {
        if (busy()) return;
        keyboardFill_->stop();
        folderTree->expand(folderTree->currentIndex());
        showSelectedFolder();
    });
    connect(folderTree, &TFolderTreeView::ContextMenuRequested, this,
            &DataFolderWindow::popUpFolderTreeMenu);

    listSplitter = new QSplitter(Qt::Vertical, splitter);
    listSplitter->setHandleWidth(3);
    listSplitter->setChildrenCollapsible(false);
    listModel = new TDataListModel(this);
    listModel->SetImage(fileImage);
    fileList = new QTreeView(listSplitter);
    fileList->setObjectName(QStringLiteral("dataList"));
    fileList->setModel(listModel);
    fileList->setRootIsDecorated(false);
    fileList->setItemsExpandable(false);
    fileList->setUniformRowHeights(true);
    fileList->setAllColumnsShowFocus(true);
    fileList->setSelectionMode(QAbstractItemView::SingleSelection);
    fileList->setSelectionBehavior(QAbstractItemView::SelectRows);
    fileList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    fileList->setSortingEnabled(false);
    SizeColumns(fileList, TDataListModel::Columns);
    fileList->header()->setStretchLastSection(true);
    fileList->header()->setSectionsClickable(true);
    fileList->header()->setSortIndicatorShown(false);
    connect(fileList->header(), &QHeaderView::sectionClicked, this, [this](int Column) {
        if (busy()) return;
        listSortOrder_ = listSortColumn_ == Column && listSortOrder_ == Qt::AscendingOrder
                             ? Qt::DescendingOrder
                             : Qt::AscendingOrder;
        listSortColumn_ = Column;
        fileList->header()->setSortIndicatorShown(true);
        fileList->header()->setSortIndicator(Column, listSortOrder_);
        listModel->sort(Column, listSortOrder_);
    });
    refill_ = new QTimer(this);
    refill_->setSingleShot(true);
    refill_->setInterval(50);
    connect(refill_, &QTimer::timeout, this, [this] {
        if (busy())
            refill_->start();
        else
            fillList(refillKeep_);
    });
    hashDelay_ = new QTimer(this);
    hashDelay_->setSingleShot(true);
    hashDelay_->setInterval(150);
    connect(hashDelay_, &QTimer::timeout, this, &DataFolderWindow::hashSelectedFile);
    connect(fileList->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] {
        showProviders();
        hashDelay_->start();
    });

    providersPane = new QWidget(listSplitter);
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
    providersLayout->addLayout(providersHead);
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
    SizeColumns(providersList, TDataProvidersModel::Columns);
    providersList->header()->setStretchLastSection(true);
    providersLayout->addWidget(providersList, 1);
    connect(extractVersionButton, &QPushButton::clicked, this,
            &DataFolderWindow::extractSelectedVersion);

    providersMenu = new QMenu(this);
    extractVersionAction = providersMenu->addAction(QStringLiteral("&Extract this version..."));
    connect(extractVersionAction, &QAction::triggered, this,
            &DataFolderWindow::extractSelectedVersion);
    connect(providersList, &QWidget::customContextMenuRequested, this, [this](const QPoint& At) {
        if (busy() || !providersModel->HasPath()) return;
        const QModelIndex index = providersList->indexAt(At);
        if (index.isValid())
            providersList->selectionModel()->setCurrentIndex(
                index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        platform_.PopupMenu(providersMenu, providersList->viewport()->mapToGlobal(At));
    });
    connect(providersList, &QAbstractItemView::doubleClicked, this,
            &DataFolderWindow::extractSelectedVersion);

    folderTreeMenu = new QMenu(this);
    const QList<QIcon> menuImages = MenuPictures();
    extractFolderAction =
        folderTreeMenu->addAction(menuImages[3], QStringLiteral("&Extract folder"));
    extractWithSubfoldersAction =
        folderTreeMenu->addAction(menuImages[4], QStringLiteral("Extract with &subfolders"));
    connect(extractFolderAction, &QAction::triggered, this, &DataFolderWindow::extractFolder);
    connect(extractWithSubfoldersAction, &QAction::triggered, this,
            &DataFolderWindow::extractFolderWithSubfolders);

    splitter->addWidget(folderTree);
    splitter->addWidget(listSplitter);
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    listSplitter->addWidget(fileList);
    listSplitter->addWidget(providersPane);
    listSplitter->setStretchFactor(0, 3);
    listSplitter->setStretchFactor(1, 1);
    setCentralWidget(central);
    setTabOrder(folderTree, fileList);
    setTabOrder(fileList, providersList);

    auto* bar = new QStatusBar(this);
    bar->setFixedHeight(19);
    bar->setSizeGripEnabled(true);
    statusPanel = new TStatusPanel(QStringLiteral("Ready"), bar);
    statusPanel->setObjectName(QStringLiteral("dataStatusPanel"));
    bar->addWidget(statusPanel, 1);
    setStatusBar(bar);

    openDialog = new TDataOpenDialog(platform_, this);
    jobDialog = new TDataJobDialog(platform_, this);

    resize(1000, 640);
    splitter->setSizes({240, 1000 - 240 - splitter->handleWidth()});
    listSplitter->setSizes({400, 170});
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    showProviders();
    enableCommands();
}

DataFolderWindow::~DataFolderWindow() {
    // The views refer into the Data folder: they go first.
    clearViews();
}

void DataFolderWindow::setHashDelay(int Milliseconds) {
    hashDelay_->setInterval(Milliseconds);
}

// ---- Helpers ------------------------------------------------------------------------

template <class TCommand> void DataFolderWindow::guarded(TCommand&& Command) {
    ShowingErrors(platform_, Command);
}

bool DataFolderWindow::inBackground(std::function<void()> Work) {
    return RunTracked(work_, std::move(Work), [this] { platform_.ProcessMessages(); });
}

QString DataFolderWindow::statusText() const {
    return statusPanel->text();
}

void DataFolderWindow::setStatus(const QString& Text) {
    statusPanel->setText(Text);
    emit statusTextChanged(Text);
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
           count(counts.Unknown, "unknown", "unknown") + u')';
}

void DataFolderWindow::showCounts() {
    setStatus(countsText());
    enableCommands();
}

void DataFolderWindow::enableCommands() {
    const bool open = data_ != nullptr;
    checkConflictsAction->setEnabled(open && data_->Counts().Unknown > 0);
    conflictsOnlyAction->setEnabled(open);
    differentOnlyAction->setEnabled(open);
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

void DataFolderWindow::clearViews() {
    hashDelay_->stop();
    refill_->stop();
    keyboardFill_->stop();
    providersModel->Clear();
    listModel->Clear();
    treeModel->Clear();
    notesText_.clear();
    notesBar->hide();
}

TDataNode* DataFolderWindow::selectedNode() const {
    const QModelIndexList selected = folderTree->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? nullptr : treeFilter->NodeFromIndex(selected.first());
}

std::optional<std::uint32_t> DataFolderWindow::selectedPath() const {
    const QModelIndex current = fileList->selectionModel()->currentIndex();
    if (!current.isValid()) return std::nullopt;
    const TDataRow* row = listModel->Row(current.row());
    if (!row) return std::nullopt;
    return row->Path;
}

std::uint32_t DataFolderWindow::selectedProvider() const {
    const QModelIndex current = providersList->selectionModel()->currentIndex();
    return current.isValid() ? static_cast<std::uint32_t>(current.row()) : 0;
}

bool DataFolderWindow::abandonWork() {
    if (!busy()) return true;
    if (dialogOpen_ || !work_) return false;
    abandoned_ = true;
    work_->Abandon();
    return true;
}

void DataFolderWindow::closeEvent(QCloseEvent* Event) {
    if (busy() && !abandonWork()) {
        Event->ignore();
        return;
    }
    // Whatever was left to end alone keeps its own share of the folder.
    clearViews();
    data_.reset();
    setWindowTitle(QStringLiteral("Data folder"));
    setStatus(QStringLiteral("Ready"));
    enableCommands();
    QMainWindow::closeEvent(Event);
}

// ---- Open and close -------------------------------------------------------------------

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
        BusyScope busy(*this);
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
        BusyScope busy(*this);
        struct TLoading {
            bool& loading;
            ~TLoading() { loading = false; }
        } loading{loading_ = true};
        abandoned_ = false;
        guarded([&] {
            clearViews();
            dataDir_ = Folder;
            lastFolder_ = Folder;
            setWindowTitle(QStringLiteral("Data folder: ") + ShownFolder(Folder));
            setStatus(QStringLiteral("Reading the Data folder \"") + Folder +
                      QStringLiteral("\"... please wait"));

            auto job = std::make_shared<LoadJob>();
            job->previous = std::move(data_);
            job->folder = Folder.toStdString();
            job->options = Options;
            job->rootText = QDir(Folder).dirName();
            if (job->rootText.isEmpty()) job->rootText = Folder;
            job->lastTick = platform_.GetTickCount();
            enableCommands();
            TBackgroundWork work;
            work_ = &work;
            struct TForget {
                TBackgroundWork*& work;
                ~TForget() { work = nullptr; }
            } forget{work_};
            const std::shared_ptr<TWorkLink> link = work.Link();
            TPlatform& platform = platform_;
            // The loading thread reaches the window only through link, which
            // skips it once the open is left to end alone.
            const bool ended = work.Run(
                [job, link, &platform, this] {
                    job->previous.reset();
                    job->result = job->data->Open(
                        job->folder, job->options,
                        [&](std::uint64_t Done, std::uint64_t Total, std::string_view Current) {
                            if (static_cast<std::uint32_t>(platform.GetTickCount() -
                                                           job->lastTick) <= 50)
                                return;
                            link->OnOwner([&] {
                                setStatus(QStringLiteral("Reading \"") + FromCore(Current) +
                                          QStringLiteral("\", ") + QString::number(Done) +
                                          QStringLiteral(" of ") + QString::number(Total));
                                platform.ProcessMessages();
                                job->lastTick = platform.GetTickCount();
                            });
                        });
                    if (!job->result.empty()) return;
                    link->OnOwner([&] {
                        setStatus(QStringLiteral("Building the folder tree... please wait"));
                        platform.ProcessMessages();
                    });
                    job->root = BuildDataTree(*job->data, job->rootText);
                },
                [this] { platform_.ProcessMessages(); });
            // Left to end alone (the program is ending): nothing more goes
            // into the window.
            if (!ended || abandoned_) return;
            if (!job->result.empty()) {
                const QString message = FromCore(job->result);
                setStatus(message);
                platform_.ShowMessage({message, TMessageIcon::Error, {}});
                return;
            }
            data_ = std::move(job->data);
            if (const TGameProfile* game = data_->Game())
                setWindowTitle(windowTitle() + QStringLiteral(" (") + FromCore(game->Name) + u')');
            treeModel->SetRoot(std::move(job->root));
            const QModelIndex root = treeFilter->IndexFromNode(treeModel->Root());
            folderTree->expand(root);
            folderTree->selectionModel()->setCurrentIndex(root,
                                                          QItemSelectionModel::ClearAndSelect);
            showNotes();
            showCounts();
            folderTree->setFocus(Qt::OtherFocusReason);
            opened = true;
        });
    }
    if (opened) showSelectedFolder();
}

void DataFolderWindow::closeDataFolder() {
    if (busy()) return;
    clearViews();
    data_.reset();
    setWindowTitle(QStringLiteral("Data folder"));
    setStatus(QStringLiteral("Ready"));
    enableCommands();
}

// ---- Folder contents ---------------------------------------------------------------------

TDataFilter DataFolderWindow::filter() const {
    return treeFilter->Filter();
}

void DataFolderWindow::setFilter(TDataFilter Filter) {
    // The actions show the filter, whoever set it.
    conflictsOnlyAction->setChecked(Filter == TDataFilter::Conflicts);
    differentOnlyAction->setChecked(Filter == TDataFilter::Different);
    if (Filter == filter()) return;
    const std::optional<std::uint32_t> keep = selectedPath();
    const TDataNode* selected = selectedNode();
    treeFilter->SetFilter(Filter);
    selectShownFolder(selected);
    if (busy()) {
        // The list follows once the window is free.
        refillKeep_ = keep;
        refill_->start();
        return;
    }
    fillList(keep);
}

void DataFolderWindow::selectShownFolder(const TDataNode* Selected) {
    if (!Selected) return;
    // The folder itself when the filter leaves it, else the nearest folder
    // above it that it leaves (Data itself at last).
    const TDataNode* node = Selected;
    while (node->Parent && node->Count(filter()) == 0)
        node = node->Parent;
    if (node == Selected && selectedNode() == Selected) return;
    folderTree->selectionModel()->setCurrentIndex(treeFilter->IndexFromNode(node),
                                                  QItemSelectionModel::ClearAndSelect);
}

void DataFolderWindow::showSelectedFolder() {
    if (busy()) return;
    fillList(std::nullopt);
}

void DataFolderWindow::fillList(std::optional<std::uint32_t> KeepPath) {
    if (busy()) return;
    hashDelay_->stop();
    refill_->stop();
    providersModel->Clear();
    listModel->Clear();
    showProviders();
    const TDataNode* node = selectedNode();
    if (!node || !data_ || node->Folder < 0) return;
    BusyScope busy(*this);
    guarded([&] {
        const std::shared_ptr<TDataFolder> data = data_;
        const std::vector<std::uint32_t> paths = CollectPaths(*node, *data, false, filter());
        // The sizes of compressed entries are read from their archives, and
        // the rows are made and sorted, on another thread.
        auto rows = std::make_shared<std::vector<TDataRow>>();
        if (!inBackground([data, paths, rows] {
                data->ReadSizes(paths);
                rows->reserve(paths.size());
                for (std::uint32_t path : paths)
                    rows->push_back(MakeDataRow(*data, path));
                SortByName(*rows, NameCollator(Qt::CaseInsensitive, true),
                           [](const TDataRow& Row) -> const QString& { return Row.Name; });
            }))
            return;
        listModel->SetRows(data.get(), std::move(*rows));
        if (listSortColumn_ >= 0) listModel->sort(listSortColumn_, listSortOrder_);
        if (KeepPath) {
            const int row = listModel->RowOfPath(*KeepPath);
            if (row >= 0)
                fileList->selectionModel()->setCurrentIndex(listModel->index(row, 0),
                                                            QItemSelectionModel::ClearAndSelect |
                                                                QItemSelectionModel::Rows);
        }
    });
}

void DataFolderWindow::showProviders() {
    const std::optional<std::uint32_t> path = selectedPath();
    if (!path || !data_) {
        providersModel->Clear();
        providersLabel->setText(QStringLiteral("Select a file to see the sources that provide it"));
        extractVersionButton->setEnabled(false);
        return;
    }
    if (!providersModel->HasPath() || providersModel->Path() != *path) {
        providersModel->SetPath(data_.get(), *path);
        providersList->selectionModel()->setCurrentIndex(providersModel->index(0, 0),
                                                         QItemSelectionModel::ClearAndSelect |
                                                             QItemSelectionModel::Rows);
    }
    const std::size_t count = data_->Providers(*path).size();
    providersLabel->setText(FromCore(data_->Paths()[*path].Path) + QStringLiteral(": ") +
                            StatusText(*data_, *path) + QStringLiteral(", ") +
                            FormatCount(static_cast<std::int64_t>(count), "source", "sources"));
    extractVersionButton->setEnabled(true);
}

void DataFolderWindow::afterStatusesChanged() {
    if (!data_ || !treeModel->Root()) return;
    RecountDataTree(*treeModel->Root(), *data_);
    if (filter() == TDataFilter::Different) {
        const TDataNode* selected = selectedNode();
        treeFilter->Refilter();
        selectShownFolder(selected);
    }
    listModel->StatusesChanged();
    providersModel->Refresh();
    showProviders();
    showCounts();
}

// ---- Hashing -------------------------------------------------------------------------------

void DataFolderWindow::hashSelectedFile() {
    const std::optional<std::uint32_t> path = selectedPath();
    if (!path || !data_ || data_->Status(*path) != TPathStatus::Unknown) return;
    if (busy()) {
        // Once the window is free.
        hashDelay_->start();
        return;
    }
    bool changed = false;
    {
        BusyScope busy(*this);
        guarded([&] {
            setStatus(QStringLiteral("Comparing the versions of \"") +
                      FromCore(data_->Paths()[*path].Path) + QStringLiteral("\"... please wait"));
            const std::shared_ptr<TDataFolder> data = data_;
            const std::uint32_t index = *path;
            auto outcome = std::make_shared<THashOutcome>();
            if (!inBackground([data, index, outcome] { *outcome = data->HashPath(index); })) return;
            afterStatusesChanged();
            changed = true;
            if (!outcome->Errors.empty()) platform_.ShowMessage(HashErrorsMessage(outcome->Errors));
        });
        if (!changed && !abandoned_) showCounts();
    }
    // The file may now be hidden by "Different only", or shown by it.
    if (changed && filter() == TDataFilter::Different) fillList(path);
}

void DataFolderWindow::checkConflicts() {
    if (busy() || !data_) return;
    if (data_->Counts().Unknown == 0) {
        platform_.ShowMessage(
            {QStringLiteral("Every conflict is compared already"), TMessageIcon::Information, {}});
        return;
    }
    const std::optional<std::uint32_t> keep = selectedPath();
    {
        BusyScope busy(*this);
        hashDelay_->stop();
        jobDialog->setCheckJob(data_.get());
        dialogOpen_ = true;
        platform_.ShowModal(jobDialog);
        dialogOpen_ = false;
        jobDialog->clearJob();
        afterStatusesChanged();
        const THashOutcome& outcome = jobDialog->checkOutcome();
        if (!outcome.Errors.empty()) platform_.ShowMessage(HashErrorsMessage(outcome.Errors));
    }
    if (filter() == TDataFilter::Different) fillList(keep);
}

// ---- Extraction -------------------------------------------------------------------------------

void DataFolderWindow::popUpFolderTreeMenu(const QPoint& At, bool ByMouse) {
    if (busy()) return;
    // The menu acts on the node under the pointer: it is selected, and its
    // files listed, as a click would.
    const QPoint where = TreeMenuPlace(folderTree, At, ByMouse, [this] {
        keyboardFill_->stop();
        showSelectedFolder();
    });
    const bool selected = selectedNode() != nullptr;
    extractFolderAction->setEnabled(selected);
    extractWithSubfoldersAction->setEnabled(selected);
    platform_.PopupMenu(folderTreeMenu, where);
}

void DataFolderWindow::extractFolder() {
    extractSelectedFolder(false);
}

void DataFolderWindow::extractFolderWithSubfolders() {
    extractSelectedFolder(true);
}

void DataFolderWindow::extractSelectedFolder(bool WithSubfolders) {
    if (busy() || !data_) return;
    const TDataNode* node = selectedNode();
    if (!node) {
        platform_.ShowMessage({QStringLiteral("No selected folder"), TMessageIcon::Warning, {}});
        return;
    }
    std::vector<std::uint32_t> paths = CollectPaths(*node, *data_, WithSubfolders, filter());
    if (paths.empty()) {
        platform_.ShowMessage(
            {QStringLiteral("Selected folder is empty!"), TMessageIcon::Warning, {}});
        return;
    }
    QString what = QStringLiteral("Folder: ") +
                   (node->Path.empty() ? node->Text : FromCore(node->Path)) +
                   (WithSubfolders ? QStringLiteral(" (with subfolders)") : QString());
    if (filter() == TDataFilter::Conflicts) what += QStringLiteral(", conflicts only");
    if (filter() == TDataFilter::Different) what += QStringLiteral(", different only");
    // The winners go below the output folder at their whole paths, as a
    // folder of an archive does.
    jobDialog->setExtractJob(data_.get(), std::move(paths), {}, what);
    BusyScope busy(*this);
    dialogOpen_ = true;
    platform_.ShowModal(jobDialog);
    dialogOpen_ = false;
    jobDialog->clearJob();
}

void DataFolderWindow::extractSelectedVersion() {
    if (busy() || !data_) return;
    const std::optional<std::uint32_t> path = selectedPath();
    if (!path) return;
    const std::uint32_t provider = selectedProvider();
    if (provider >= data_->Providers(*path).size()) return;
    const std::optional<QString> name =
        platform_.SaveFileDialog(this, FromCore(data_->Paths()[*path].Name));
    if (!name || name->isEmpty()) return;
    BusyScope busy(*this);
    guarded([&] {
        const std::shared_ptr<TDataFolder> data = data_;
        const std::uint32_t index = *path;
        const std::string target = name->toStdString();
        auto result = std::make_shared<TDataExtractResult>();
        if (!inBackground([data, index, provider, target, result] {
                *result = data->ExtractVersion(index, provider, target);
            }))
            return;
        if (!result->Success)
            platform_.ShowMessage({FromCore(result->ErrorMsg), TMessageIcon::Error, {}});
    });
}
