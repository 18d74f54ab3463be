/*
 * Opens an archive, shows its folders as a tree and the chosen folder's files as a list, and hands
 * files or folders to the extraction dialog. Commands first ask Busy(), and those that load, fill
 * or extract then hold a TBusyScope, because the window goes on handling events while InBackground
 * does the slow part on another thread. Tree nodes, list rows and the folder lists hold raw
 * pointers into CurrentArchive, so they have to be cleared before it is released. Results of
 * background work are put into the models on the window's thread, after InBackground has returned.
 */
#include "Unit1.h"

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

#include "About.h"
#include "Artwork.h"
#include "BackgroundWork.h"
#include "ExtractForm.h"
#include "FileList.h"
#include "FolderTree.h"
#include "ShowErrors.h"
#include "platform/Platform.h"

namespace {

// The length is passed along because a string_view need not end in a null character. The text is
// taken as UTF-8.
QString FromCore(std::string_view Text) {
    return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
}

// Groups the digits of a non-negative whole number by threes with spaces.
QString GroupThousands(unsigned __int128 Value) {
    QString digits;
    // The test comes last so that 0 still yields one digit.
    do {
        digits.prepend(QChar(u'0' + static_cast<char16_t>(Value % 10)));
        Value /= 10;
    } while (Value != 0);
    // Working from the right keeps the positions still to come valid: "1048576" gets a space at 4,
    // then at 1, and becomes "1 048 576". With three digits i starts at 0, so no leading space
    // appears.
    for (int i = digits.size() - 3; i > 0; i -= 3) digits.insert(i, u' ');
    return digits;
}

// Size / Divisor with two decimals and at most ten significant digits,
// rounded half away from zero from the exact quotient.
QString FormatQuotient(std::int64_t Size, std::uint64_t Divisor) {
    using u128 = unsigned __int128;
    // A large 64-bit size times 100 would overflow 64 bits, hence the 128-bit type. Size must not
    // be negative here, as the cast would turn it into a huge number; FormatSize keeps such values
    // away.
    const u128 numerator = static_cast<u128>(static_cast<std::uint64_t>(Size)) * 100;
    // This truncated quotient serves just to count the digits before the comma; the value shown is
    // computed again below with rounding.
    const u128 wholePart = numerator / Divisor / 100;
    int integerDigits = 0;
    for (u128 w = wholePart; w != 0; w /= 10) ++integerDigits;
    // Digits beyond the tenth significant one are dropped (shown as zeros).
    const int dropped = integerDigits + 2 > 10 ? integerDigits + 2 - 10 : 0;
    // The rounding step in hundredths: 1 for up to eight digits before the comma, 10 for nine, and
    // so on. The largest 64-bit size has thirteen digits in Mb, so five are dropped and it shows
    // as "8 796 093 022 000,00 Mb".
    u128 unit = 1;
    for (int i = 0; i < dropped; ++i) unit *= 10;
    const u128 denominator = static_cast<u128>(Divisor) * unit;
    // Adding half a denominator before the integer division rounds to the nearest step. For 1152
    // bytes in Kb this is (230400 + 1024) / 2048 = 113, shown as "1,13", although the exact value
    // 1,125 lies halfway.
    const u128 hundredths = (2 * numerator + denominator) / (2 * denominator) * unit;
    const u128 whole = hundredths / 100;
    const unsigned cents = static_cast<unsigned>(hundredths % 100);
    return GroupThousands(whole) + u',' + QChar(u'0' + cents / 10) + QChar(u'0' + cents % 10);
}

} // namespace

// The unit is chosen from the size before rounding, so 1048575 shows as "1 024,00 Kb" and 1048576
// as "1,00 Mb". Sizes below 1024 are printed as they are, without grouping.
QString FormatSize(std::int64_t Size) {
    if (Size < 1024) return QString::number(Size) + QStringLiteral(" b");
    if (Size >= 1024 * 1024) return FormatQuotient(Size, 1024 * 1024) + QStringLiteral(" Mb");
    return FormatQuotient(Size, 1024) + QStringLiteral(" Kb");
}

// ---- Construction -----------------------------------------------------------------

const QString TMainForm::OpenDialogFilter = QStringLiteral("BSA archive (*.bsa);;All files (*)");

// Marks the window busy for the life of the object, so an early return or an exception also ends
// the busy state. It counts instead of setting a flag, so an inner scope would not end an outer
// one.
struct TMainForm::TBusyScope {
    explicit TBusyScope(TMainForm& Form) : form(Form) { ++form.busy_; }
    ~TBusyScope() { --form.busy_; }
    // A copy would lower the counter a second time for a single increment.
    TBusyScope(const TBusyScope&) = delete;
    TBusyScope& operator=(const TBusyScope&) = delete;
    TMainForm& form;
};

// Builds the window from the inside out: pictures first, since menus and models take them by
// index, then menus, tree, list and status bar, and the geometry last. Objects created with a
// parent belong to Qt's object tree and are not deleted here.
TMainForm::TMainForm(TPlatform& Platform, QWidget* Parent)
    : QMainWindow(Parent), platform_(Platform) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Pelkran by Vostrel     v1.0"));
    setWindowIcon(ProgramIcon());
    setFont(FormFont(11));

    QFileIconProvider icons;
    TreeImages = {icons.icon(QAbstractFileIconProvider::File),
                  icons.icon(QAbstractFileIconProvider::Folder)};
    // Indexes 0 to 6 are used below, with 3 serving two extract commands, so MenuPictures has to
    // deliver at least seven pictures in this order.
    MenuImages = MenuPictures();

    // Main menu. Captions carry no '&': no item has a keyboard shortcut.
    Fi1 = menuBar()->addMenu(QStringLiteral("File"));
    Open1 = Fi1->addAction(MenuImages[0], QStringLiteral("Open"));
    Close1 = Fi1->addAction(MenuImages[1], QStringLiteral("Close"));
    N1 = Fi1->addSeparator();
    Exit1 = Fi1->addAction(MenuImages[2], QStringLiteral("Exit"));
    About1 = menuBar()->addAction(QStringLiteral("About"));
    connect(Open1, &QAction::triggered, this, &TMainForm::Open1Click);
    connect(Close1, &QAction::triggered, this, &TMainForm::Close1Click);
    connect(Exit1, &QAction::triggered, this, &TMainForm::Exit1Click);
    connect(About1, &QAction::triggered, this, &TMainForm::About1Click);

    // Tree and list either side of the splitter.
    Splitter1 = new QSplitter(Qt::Horizontal, this);
    Splitter1->setHandleWidth(3);
    Splitter1->setChildrenCollapsible(false);

    FoldersModel = new TFolderTreeModel(this);
    FoldersModel->SetImages(TreeImages);
    FoldersTree = new TFolderTreeView(Splitter1);
    FoldersTree->setObjectName(QStringLiteral("FoldersTree"));
    FoldersTree->setModel(FoldersModel);
    FoldersTree->setHeaderHidden(true);
    FoldersTree->setIndentation(19);
    FoldersTree->setUniformRowHeights(true);
    FoldersTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FoldersTree->setSelectionMode(QAbstractItemView::SingleSelection);
    FoldersTree->setSortingEnabled(false);
    // Without this policy customContextMenuRequested, connected further down, is not emitted.
    FoldersTree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FoldersTree, &TFolderTreeView::Clicked, this, &TMainForm::FoldersTreeClick);

    FilesModel = new TFileListModel(this);
    FilesModel->SetImage(TreeImages[0]);
    FilesList = new QTreeView(Splitter1);
    FilesList->setObjectName(QStringLiteral("FilesList"));
    FilesList->setModel(FilesModel);
    FilesList->setRootIsDecorated(false);
    FilesList->setItemsExpandable(false);
    FilesList->setUniformRowHeights(true);
    FilesList->setAllColumnsShowFocus(true);
    FilesList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // SelectedRows depends on whole-row selection: selectedRows() reports a row when its cells in
    // all columns are selected.
    FilesList->setSelectionBehavior(QAbstractItemView::SelectRows);
    FilesList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FilesList->setSortingEnabled(false);
    FilesList->setContextMenuPolicy(Qt::CustomContextMenu);
    QHeaderView* header = FilesList->header();
    header->setStretchLastSection(false);
    header->setSectionsMovable(false);
    header->setSectionsClickable(false);
    header->setSortIndicatorShown(false);
    // The header gets its sections from the model, so setModel has to come before the widths are
    // applied.
    for (std::size_t i = 0; i < TFileListModel::Columns.size(); ++i) {
        header->setSectionResizeMode(static_cast<int>(i), QHeaderView::Interactive);
        header->resizeSection(static_cast<int>(i), TFileListModel::Columns[i].Width);
    }

    Splitter1->addWidget(FoldersTree);
    Splitter1->addWidget(FilesList);
    // Extra width goes to the list when the window grows, while the tree keeps its size.
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    setCentralWidget(Splitter1);
    setTabOrder(FoldersTree, FilesList);

    // Context menus.
    TreePopup = new QMenu(this);
    Extract1 = TreePopup->addAction(MenuImages[3], QStringLiteral("Extract folder"));
    Extractwithsubfolder1 =
        TreePopup->addAction(MenuImages[4], QStringLiteral("Extract with subfolders"));
    FilesPopup = new QMenu(this);
    Open2 = FilesPopup->addAction(MenuImages[5], QStringLiteral("Open"));
    Saveas1 = FilesPopup->addAction(MenuImages[6], QStringLiteral("Save As..."));
    Extractfiles1 = FilesPopup->addAction(MenuImages[3], QStringLiteral("Extract selected file(s)"));
    connect(Extract1, &QAction::triggered, this, &TMainForm::Extract1Click);
    connect(Extractwithsubfolder1, &QAction::triggered, this, &TMainForm::Extractwithsubfolder1Click);
    connect(Open2, &QAction::triggered, this, &TMainForm::Open2Click);
    connect(Saveas1, &QAction::triggered, this, &TMainForm::Saveas1Click);
    connect(Extractfiles1, &QAction::triggered, this, &TMainForm::Extractfiles1Click);
    connect(FoldersTree, &QWidget::customContextMenuRequested, this, [this](const QPoint& At) {
        if (Busy()) return;
        // The items are enabled or disabled for the current selection just before the menu opens.
        // The position arrives in viewport coordinates, hence the mapping through the viewport
        // rather than the view.
        TreePopupPopup();
        TreePopup->exec(FoldersTree->viewport()->mapToGlobal(At));
    });
    connect(FilesList, &QWidget::customContextMenuRequested, this, [this](const QPoint& At) {
        if (Busy()) return;
        FilesPopupPopup();
        FilesPopup->exec(FilesList->viewport()->mapToGlobal(At));
    });
    connect(FilesList, &QAbstractItemView::doubleClicked, this, &TMainForm::FilesListDblClick);

    StatusBar = new QStatusBar(this);
    StatusBar->setFixedHeight(19);
    StatusPanel = new QLabel(QStringLiteral("Ready"), StatusBar);
    StatusPanel->setObjectName(QStringLiteral("StatusPanel"));
    StatusPanel->setFixedWidth(500);
    StatusBar->addWidget(StatusPanel);
    setStatusBar(StatusBar);

    // Client area 725 x 505 below the menu bar, splitter at 215, centred.
    resize(725, 505 + menuBar()->sizeHint().height());
    // With a handle of 3 pixels the list gets 725 - 215 - 3 = 507.
    Splitter1->setSizes({215, 725 - 215 - Splitter1->handleWidth()});
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}

// Qt deletes the child models in the base class destructor, after members such as CurrentArchive
// are gone, so their pointers into the archive are dropped first.
TMainForm::~TMainForm() {
    ClearViews();
}

// Until this has been called both pointers are null, which is why the commands test them before
// use.
void TMainForm::SetDialogs(TExtractFrm* ExtractFrm, TAboutFrm* AboutFrm) {
    extractFrm_ = ExtractFrm;
    aboutFrm_ = AboutFrm;
}

// ---- Helpers ------------------------------------------------------------------------

template <class TCommand> void TMainForm::Guarded(TCommand&& Command) {
    // A return inside the command leaves just the lambda; the caller's TBusyScope ends afterwards,
    // with the calling method.
    ShowingErrors(platform_, Command);
}

void TMainForm::InBackground(const std::function<void()>& Work,
                             const std::function<void()>& Meanwhile) {
    // work_ is handed over so that OnWindowThread, called from inside Work, can find the work
    // under way.
    RunTracked(work_, Work, Meanwhile);
}

void TMainForm::OnWindowThread(const std::function<void()>& Task) {
    // With no background work under way the caller is taken to be on the window's thread already,
    // and the task runs directly.
    if (work_)
        work_->OnOwner(Task);
    else
        Task();
}

QString TMainForm::StatusText() const { return StatusPanel->text(); }

// Touches a widget, so it has to run on the window's thread; LoadProgress gets here through
// OnWindowThread.
void TMainForm::SetStatus(const QString& Text) {
    StatusPanel->setText(Text);
    emit StatusTextChanged(Text);
}

void TMainForm::ClearViews() {
    FilesModel->Clear();
    FoldersModel->Clear();
}

// The folder lists and the dialog's job go before the archive they refer to. The views are not
// touched here, so callers run ClearViews first.
void TMainForm::ReleaseArchive() {
    ArchiveFolders.clear();
    FoldersToExtract.clear();
    if (extractFrm_) extractFrm_->ClearJob();
    CurrentArchive.reset();
}

TTreeNode* TMainForm::SelectedNode() const {
    const QModelIndexList selected = FoldersTree->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? nullptr : FoldersModel->NodeFromIndex(selected.first());
}

QList<int> TMainForm::SelectedRows() const {
    QList<int> rows;
    for (const QModelIndex& index : FilesList->selectionModel()->selectedRows()) rows << index.row();
    // The selection model reports rows in the order of its ranges, not from top to bottom. Sorting
    // makes first() the topmost row and gives the extraction list the order seen on screen.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TMainForm::closeEvent(QCloseEvent* Event) {
    // The archive must outlive a running load or fill.
    if (Busy()) {
        // This also holds while the extraction dialog is open, since its callers keep a TBusyScope
        // until it closes.
        Event->ignore();
        return;
    }
    QMainWindow::closeEvent(Event);
}

// ---- Open, close, exit -------------------------------------------------------------------

void TMainForm::Open1Click() {
    if (Busy()) return;
    std::optional<QString> name = platform_.OpenFileDialog(this, OpenDialogFilter);
    // No TBusyScope is held here, because OpenArchive would see it and refuse.
    if (name && !name->isEmpty()) OpenArchive(*name);
}

// Works in three stages: empty the views, load on another thread, then build the tree on another
// thread and show it. The busy scope lies outside Guarded and so covers the stages without a gap.
void TMainForm::OpenArchive(const QString& FileName) {
    if (Busy()) return;
    TBusyScope busy(*this);
    Guarded([&] {
        ClearViews();
        const std::uint32_t t0 = platform_.GetTickCount();
        SetStatus(QStringLiteral("Prepare to load file... plaese wait"));
        // Restarts the 50 ms wait of LoadProgress, so a quick load shows no progress text.
        LastLoadTick = platform_.GetTickCount();

        // The old archive goes and the new one loads on the loading thread,
        // while this one lets the window paint the text above. The new
        // archive stays put meanwhile: every command that would release it
        // is refused until the open has ended.
        ArchiveFolders.clear();
        FoldersToExtract.clear();
        if (extractFrm_) extractFrm_->ClearJob();
        // Moved out so that the slow release can happen on the loading thread while CurrentArchive
        // already holds the new object.
        std::unique_ptr<TBSA> previous = std::move(CurrentArchive);
        CurrentArchive = std::make_unique<TBSA>();
        TBSA& archive = *CurrentArchive;
        const std::string name = FileName.toStdString();
        std::string result;
        InBackground(
            [&] {
                previous.reset();
                result = archive.Load(name, [this](std::string_view Name, int Current, int Total) {
                    LoadProgress(Name, Current, Total);
                });
            },
            [this] { platform_.ProcessMessages(); });
        // A non-empty result is the error text. The previous archive has been released by then,
        // and tree and list stay empty.
        if (!result.empty()) {
            SetStatus(FromCore(result));
            return;
        }

        // The tree is built off the model, on the loading thread, while the
        // window paints the text; then it is shown at once.
        SetStatus(QStringLiteral("File loaded. Build a folders tree... plaese wait"));
        ArchiveFolders = CurrentArchive->getFolders();
        const QString shortName = FromCore(CurrentArchive->getFileName(false));
        std::unique_ptr<TTreeNode> root;
        InBackground(
            [&] {
                root = std::make_unique<TTreeNode>();
                root->Text = shortName;
                for (TBSAFolder* folder : ArchiveFolders) {
                    // Yields the node of the path's last segment. Parents created on the way that
                    // are not folders in the archive themselves get no Data here, and
                    // FoldersTreeClick reports them as empty.
                    TTreeNode* node = AddFolderPath(root.get(), FromCore(folder->Name));
                    node->Data = folder;
                }
            },
            [this] { platform_.ProcessMessages(); });
        FoldersModel->BeginUpdate();
        // root is empty after the move, so the node to expand is taken from the return value.
        const TTreeNode* shown = FoldersModel->AdoptRoot(std::move(root));
        FoldersModel->EndUpdate();
        FoldersTree->expand(FoldersModel->IndexFromNode(shown));

        const TBSAHeader& header = CurrentArchive->getHeader();
        // The time runs from t0 and so includes releasing the old archive and building the tree,
        // not just the load. The counts come from the archive header.
        SetStatus(QStringLiteral("File \"") + shortName + QStringLiteral("\" successfully loaded in ") +
                  QString::number(platform_.GetTickCount() - t0) + QStringLiteral(" ms. Folders: ") +
                  QString::number(header.folderCount) + QStringLiteral(", Files: ") +
                  QString::number(header.filesCount));
    });
}

void TMainForm::LoadProgress(std::string_view FileName, int CurrentFile, int TotalFiles) {
    // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 gives
    // 32 ms, which is still too soon.
    if (static_cast<std::uint32_t>(platform_.GetTickCount() - LastLoadTick) <= 50) return;
    // The load waits while the window shows where it is.
    OnWindowThread([&] {
        SetStatus(QStringLiteral("Reading \"") + FromCore(FileName) +
                  QStringLiteral("\", Processed ") + QString::number(CurrentFile) +
                  QStringLiteral(" of ") + QString::number(TotalFiles) +
                  QStringLiteral(" files (folders)"));
        platform_.ProcessMessages();
        // Taken after painting, so the time spent on the window does not count towards the next 50
        // ms.
        LastLoadTick = platform_.GetTickCount();
    });
}

TTreeNode* TMainForm::AddFolderPath(TTreeNode* Parent, const QString& Path) {
    // One node per backslash-separated segment, walked without recursion so
    // that a path of any depth is safe.
    TTreeNode* node = Parent;
    // For "meshes\armor\iron" the backslashes are at 6 and 12: "meshes" is taken from 0, "armor"
    // from 7, and "iron" from 13 ends the walk. A path without a backslash gives one node, even
    // when it is empty.
    qsizetype start = 0;
    for (;;) {
        const qsizetype slash = Path.indexOf(u'\\', start);
        if (slash < 0) return FindOrAddChild(node, Path.mid(start));
        node = FindOrAddChild(node, Path.mid(start, slash - start));
        start = slash + 1;
    }
}

// Reusing an existing child lets "meshes\a" and "meshes\b" share one "meshes" node. The 1 matches
// the folder icon's place in TreeImages.
TTreeNode* TMainForm::FindOrAddChild(TTreeNode* Parent, const QString& Text) {
    if (TTreeNode* found = Parent->FindChild(Text)) return found;
    return Parent->AddChild(Text, 1);
}

void TMainForm::Close1Click() {
    if (Busy()) return;
    ClearViews();
    if (CurrentArchive) {
        // The name comes from the archive, so the text has to be made before ReleaseArchive. With
        // nothing open the status text stays as it was.
        SetStatus(QStringLiteral("File \"") + FromCore(CurrentArchive->getFileName(false)) +
                  QStringLiteral("\" closed"));
        ReleaseArchive();
    }
}

void TMainForm::Exit1Click() {
    if (Busy()) return;
    // The views refer into the archive: they go first.
    ClearViews();
    ReleaseArchive();
    platform_.Terminate();
}

void TMainForm::About1Click() {
    if (Busy() || !aboutFrm_) return;
    platform_.ShowModal(aboutFrm_);
}

// ---- Folder contents ---------------------------------------------------------------------

void TMainForm::FoldersTreeClick() {
    if (Busy()) return;
    TTreeNode* node = SelectedNode();
    if (!node) return;
    // Keeps node and its folder valid during the fill, as commands that would replace the tree or
    // release the archive are refused meanwhile.
    TBusyScope busy(*this);
    Guarded([&] {
        FilesModel->Clear();
        if (!node->Data) {
            SetStatus(QStringLiteral("Folder is empty"));
            return;
        }
        SetStatus(QStringLiteral("Building file list... please wait"));

        // The sizes of compressed entries are read from the archive: the
        // rows are made and sorted on another thread, while this one lets
        // the window paint the text above; then they are shown at once.
        TBSAFolder* folder = node->Data;
        std::int64_t total = 0;
        std::vector<TListItem> items;
        InBackground([&] {
            items.reserve(folder->Files.size());
            for (TBSAFile& file : folder->Files) {
                TListItem item;
                // Points at the element inside folder->Files, not at a copy, so the file commands
                // can later act on the archive's own entry.
                item.Data = &file;
                item.Caption = FromCore(file.Name);
                item.SubItems[0] = FromCore(file.Ext);
                item.SubItems[1] = FormatSize(file.GetRealSize());
                if (file.Compressed) {
                    // The packed size is filled in for compressed files alone; for the others
                    // SubItems[2] is left untouched.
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
        // Read before the move, after which the size of items can no longer be relied on.
        const std::size_t count = items.size();
        FilesModel->SetItems(std::move(items));
        SetStatus(QStringLiteral("Files in folder: ") + QString::number(count) +
                  QStringLiteral(", Total size: ") + FormatSize(total));
    });
}

// ---- File commands -------------------------------------------------------------------------

void TMainForm::FilesPopupPopup() {
    // Everything starts disabled, so an empty selection leaves it that way. One row enables
    // opening and saving, several rows enable extraction instead.
    Open2->setEnabled(false);
    Saveas1->setEnabled(false);
    Extractfiles1->setEnabled(false);
    const qsizetype selected = SelectedRows().size();
    if (selected == 1) {
        Open2->setEnabled(true);
        Saveas1->setEnabled(true);
    } else if (selected > 1) {
        Extractfiles1->setEnabled(true);
    }
}

// Serves both the double click and the menu's Open, and acts on the topmost selected row.
void TMainForm::FilesListDblClick() {
    if (Busy()) return;
    const QList<int> rows = SelectedRows();
    if (rows.isEmpty()) return;
    TBSAFile* file = FilesModel->Item(rows.first())->Data;
    if (!file) {
        platform_.ShowMessage(QStringLiteral("Bad file data. Pease reopen folder or file"));
        return;
    }
    TBusyScope busy(*this);
    Guarded([&] {
        TBSAExtractResult result;
        // The result is filled on the other thread and read once InBackground has returned, so the
        // document opens after the extraction has finished.
        InBackground([&] { file->ExtractToTempFile(result); });
        if (!result.Success) {
            platform_.ShowMessage(FromCore(result.ErrorMsg));
            return;
        }
        platform_.OpenDocument(FromCore(result.FileName));
    });
}

void TMainForm::Open2Click() { FilesListDblClick(); }

void TMainForm::Saveas1Click() {
    if (Busy()) return;
    const QList<int> rows = SelectedRows();
    if (rows.isEmpty()) return;
    TBSAFile* file = FilesModel->Item(rows.first())->Data;
    if (!file) return;
    // A cancelled dialog gives no name, and an empty name is treated the same way.
    const std::optional<QString> name = platform_.SaveFileDialog(this, FromCore(file->Name));
    if (!name || name->isEmpty()) return;
    TBusyScope busy(*this);
    Guarded([&] {
        TBSAExtractResult result;
        const std::string target = name->toStdString();
        InBackground([&] { file->ExtractTo(target, result); });
        if (!result.Success) platform_.ShowMessage(FromCore(result.ErrorMsg));
    });
}

void TMainForm::Extractfiles1Click() { ExtractSelectedFiles(); }

void TMainForm::ExtractSelectedFiles() {
    if (Busy()) return;
    const QList<int> rows = SelectedRows();
    if (rows.isEmpty()) {
        platform_.ShowMessage(QStringLiteral("No files selected"));
        return;
    }
    std::vector<const TBSAFile*> files;
    files.reserve(static_cast<std::size_t>(rows.size()));
    for (int row : rows) {
        const TBSAFile* file = FilesModel->Item(row)->Data;
        // One row without data ends the whole command before the dialog has been given anything.
        if (!file) {
            platform_.ShowMessage(QStringLiteral("Bad file data. Pease reopen folder or file"));
            return;
        }
        files.push_back(file);
    }
    if (!extractFrm_) return;
    // The job is set before the dialog is shown, and the busy scope then lasts until ShowModal
    // returns.
    extractFrm_->SetFiles(files);
    TBusyScope busy(*this);
    platform_.ShowModal(extractFrm_);
}

// ---- Folder extraction ------------------------------------------------------------------------

void TMainForm::TreePopupPopup() {
    const bool selected = SelectedNode() != nullptr;
    Extract1->setEnabled(selected);
    Extractwithsubfolder1->setEnabled(selected);
}

void TMainForm::Extract1Click() { ExtractSelectedFolder(false); }

void TMainForm::Extractwithsubfolder1Click() { ExtractSelectedFolder(true); }

void TMainForm::ExtractSelectedFolder(bool WithSubfolders) {
    if (Busy()) return;
    // CollectFolders appends, so the folders of an earlier command have to go first.
    FoldersToExtract.clear();
    const TTreeNode* node = SelectedNode();
    if (!node) {
        platform_.ShowMessage(QStringLiteral("No selected folder"));
        return;
    }
    CollectFolders(node, WithSubfolders);
    // Happens when the node has no folder of its own and, if subfolders were asked for, none below
    // it has one either. A pure parent node can therefore be empty for one command and not for the
    // other.
    if (FoldersToExtract.empty()) {
        platform_.ShowMessage(QStringLiteral("Selected folder is empty!"));
        return;
    }
    if (!extractFrm_) return;
    extractFrm_->SetFolders(FoldersToExtract);
    TBusyScope busy(*this);
    platform_.ShowModal(extractFrm_);
}

void TMainForm::CollectFolders(const TTreeNode* Node, bool WithSubfolders) {
    // Pre-order: a node's folder before those below it, siblings in tree
    // order; walked with a stack so that any depth is safe.
    std::vector<const TTreeNode*> pending{Node};
    while (!pending.empty()) {
        const TTreeNode* node = pending.back();
        pending.pop_back();
        if (node->Data) FoldersToExtract.push_back(node->Data);
        if (!WithSubfolders) continue;
        // The stack returns the last pushed node first, so children are pushed in reverse: for A
        // and B, B goes in before A, and A with what lies below it is handled before B.
        for (auto child = node->Children.rbegin(); child != node->Children.rend(); ++child)
            pending.push_back(child->get());
    }
}
