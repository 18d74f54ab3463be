// SPDX-License-Identifier: GPL-3.0-or-later
#include "DataList.h"

#include <QBrush>
#include <QColor>

#include "CoreText.h"
#include "NumberText.h"

// A file's name and size, then the source whose version wins and how the
// sources' versions compare.
const std::array<TDataListModel::TColumn, 5> TDataListModel::Columns = {
    {{"Filename", 223, Qt::AlignLeft},
     {"Ext", 45, Qt::AlignRight},
     {"Size", 75, Qt::AlignRight},
     {"Source", 170, Qt::AlignLeft},
     {"Status", 120, Qt::AlignLeft}}};
// Kept apart from Columns because it comes and goes through SetShowFolder(). Its index,
// DataColumnFolder, is 5, right after the five fixed columns, so the enum and the array have to
// change together.
const TDataListModel::TColumn TDataListModel::FolderColumn = {"Folder", 200, Qt::AlignLeft};

namespace {

// How the list shows a status: its words, what they mean, its colour
// (darker than the usual text colours, so that it reads on a light list;
// 0 for the usual colour), and its place in a sort by status (the ones to
// look at first come first). By TPathStatus.
struct TStatusLook {
    const char* Text;
    const char* Explanation;
    QRgb Colour;
    int Order;
};

// The status value is the index into the table, with no range check, so the entries must stay in
// the order of TPathStatus and a new status needs an entry here. "different" and "unreadable"
// share the place 0 and sort as equals.
const TStatusLook& Look(TPathStatus Status) {
    static const TStatusLook looks[] = {
        {"single", "One source provides this file", 0, 3},
        {"identical", "Every source has the same content", qRgb(0x1e, 0x74, 0x2c), 2},
        {"different", "The sources' contents differ", qRgb(0xb0, 0x1c, 0x1c), 0},
        {"unknown", "The sources' sizes agree; the contents are not compared yet",
         qRgb(0x8a, 0x5a, 0x00), 1},
        {"unreadable", "A version could not be read to compare it", qRgb(0xb0, 0x1c, 0x1c), 0},
    };
    return looks[static_cast<std::size_t>(Status)];
}

QVariant StatusColour(TPathStatus Status) {
    const QRgb colour = Look(Status).Colour;
    // An invalid QVariant makes the view use its own text colour. 0 can stand for "none" because
    // qRgb() sets the alpha bits, so even black made with it is not 0.
    return colour ? QVariant(QBrush(QColor(colour))) : QVariant();
}

QString StatusExplanation(TPathStatus Status) {
    return QString::fromLatin1(Look(Status).Explanation);
}

int StatusOrder(TPathStatus Status) {
    return Look(Status).Order;
}

} // namespace

QString UncertainExplanation() {
    return QStringLiteral("The winner is a guess: the game's order between these sources is "
                          "disputed, or a loose file won by its modification time");
}

// Any negative size shows as "?", while an empty file shows its size of 0.
QString DataSizeText(std::int64_t Size) {
    return Size < 0 ? QStringLiteral("?") : FormatSize(Size);
}

QString StatusText(TPathStatus Status) {
    return QString::fromLatin1(Look(Status).Text);
}

QString StatusText(const TDataFolder& Data, std::uint32_t Path) {
    QString text = StatusText(Data.Status(Path));
    if (Data.Paths()[Path].Uncertain) text += QStringLiteral(", uncertain");
    return text;
}

TDataRow MakeDataRow(const TDataFolder& Data, std::uint32_t Path) {
    const TMergedPath& path = Data.Paths()[Path];
    TDataRow row;
    row.Path = Path;
    row.Name = FromCore(path.Name);
    const std::size_t dot = path.Name.rfind('.');
    // The text after the last dot, in capitals: "a.tar.gz" gives "GZ", while "readme" and "name."
    // give an empty text. The npos test must come first, since npos + 1 wraps around to 0 and
    // would pass the second test.
    if (dot != std::string_view::npos && dot + 1 < path.Name.size())
        row.Ext = FromCore(path.Name.substr(dot + 1)).toUpper();
    const std::span<const TDataProvider> providers = Data.Providers(path);
    // The first provider is the winner. With no provider the size keeps its default of -1, shown
    // as "?".
    if (!providers.empty()) row.Size = providers.front().Size;
    return row;
}

// ---- The list ---------------------------------------------------------------------------

TDataListModel::TDataListModel(QObject* Parent)
    : TRowListModel({Columns.begin(), Columns.end()}, Parent) {
    extraFlags_ |= Qt::ItemIsDragEnabled;
}

// The data pointer is changed from within ResetRows(), so that the rows and the index their paths
// point into are replaced in one step.
void TDataListModel::SetRows(const TDataFolder* Data, std::vector<TDataRow> Rows) {
    ResetRows(std::move(Rows), [&] { data_ = Data; });
}

// Without data_, Cell() returns nothing for every role. The sort keys were made from the rows
// removed here, so they go with them.
void TDataListModel::Clear() {
    beginResetModel();
    data_ = nullptr;
    rows_.clear();
    ForgetSortKeys();
    endResetModel();
}

// Looks through the rows one by one in their present order, so the cost grows with the length of
// the list.
int TDataListModel::RowOfPath(std::uint32_t Path) const {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].Path == Path) return static_cast<int>(i);
    return -1;
}

// Announces the source and status cells of every row, which read the index when painted. It does
// not sort again, so a list sorted by status keeps its order here. The test for no rows avoids a
// last row of -1.
void TDataListModel::StatusesChanged() {
    if (rows_.empty()) return;
    emit dataChanged(index(0, DataColumnSource),
                     index(static_cast<int>(rows_.size()) - 1, DataColumnStatus));
}

// Goes from the row to its merged path, from there to the folder's index, and so to the folder's
// path. Needs data_ to be set, as sourceText() does.
QString TDataListModel::folderText(const TDataRow& Row) const {
    return FromCore(data_->Folders()[data_->Paths()[Row.Path].Folder].Path);
}

// Reads the winner, the first provider, so the path must have at least one.
QString TDataListModel::sourceText(const TDataRow& Row) const {
    return FromCore(data_->SourceName(data_->Providers(Row.Path).front()));
}

// Decides which of the two sort methods serves a column: these four go through SortText(), size
// and status through Compare(). A new column has to be placed in step in all three.
bool TDataListModel::SortsByText(int Column) const {
    return Column == DataColumnName || Column == DataColumnExt || Column == DataColumnSource ||
           Column == DataColumnFolder;
}

QString TDataListModel::SortText(std::size_t Row, int Column) const {
    const TDataRow& row = rows_[Row];
    // Any column not named here is taken for the source, which holds as long as SortsByText()
    // admits only these four.
    return Column == DataColumnName     ? row.Name
           : Column == DataColumnExt    ? row.Ext
           : Column == DataColumnFolder ? folderText(row)
                                        : sourceText(row);
}

// Gives -1, 0 or 1 without subtracting the values, which could overflow. Sizes 10 and 25 give 0 -
// 1 = -1, and an unknown size of -1 sorts before an empty file. Every column other than the size
// is compared by status: "different" (0) against "unknown" (1) gives -1.
int TDataListModel::Compare(std::size_t A, std::size_t B, int Column) const {
    const TDataRow& x = rows_[A];
    const TDataRow& y = rows_[B];
    if (Column == DataColumnSize) return (x.Size > y.Size) - (x.Size < y.Size);
    const int p = StatusOrder(data_->Status(x.Path));
    const int q = StatusOrder(data_->Status(y.Path));
    return (p > q) - (p < q);
}

// Name, extension and size come from the row as it was made; source, status and folder are looked
// up in the data at each call. Index must be within rows_.
QVariant TDataListModel::Cell(std::size_t Index, int Column, int Role) const {
    if (!data_) return {};
    const TDataRow& row = rows_[Index];
    switch (Role) {
    case Qt::DisplayRole:
        switch (Column) {
        case DataColumnName:
            return row.Name;
        case DataColumnExt:
            return row.Ext;
        case DataColumnSize:
            return DataSizeText(row.Size);
        case DataColumnSource:
            return sourceText(row);
        case DataColumnStatus:
            return StatusText(*data_, row.Path);
        case DataColumnFolder:
            return folderText(row);
        default:
            return {};
        }
    case Qt::ForegroundRole:
        if (Column == DataColumnStatus) return StatusColour(data_->Status(row.Path));
        return {};
    case Qt::ToolTipRole:
        if (Column == DataColumnStatus) {
            QString tip = StatusExplanation(data_->Status(row.Path));
            // An uncertain winner adds a second line to the tip, whatever the status is.
            if (data_->Paths()[row.Path].Uncertain) tip += u'\n' + UncertainExplanation();
            return tip;
        }
        return {};
    default:
        return {};
    }
}
