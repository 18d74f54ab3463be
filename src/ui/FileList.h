// The folder contents list: one row per file with its texts ready-made, so
// painting never touches the archive.
#pragma once

#include <array>
#include <vector>

#include <QAbstractTableModel>
#include <QIcon>

class TBSAFile;

struct TListItem {
    TBSAFile* Data = nullptr; // none only for an item that lost its entry
    QString Caption;
    std::array<QString, 4> SubItems; // Ext, Real Size, Comp. Size, Compressed
};

// Orders items by caption the way the desktop sorts names: locale-aware,
// telling upper from lower case. Items with equal captions keep their order.
void SortByCaption(std::vector<TListItem>& Items);

class TFileListModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    struct TColumn {
        const char* Caption;
        int Width;
        Qt::Alignment Alignment;
    };
    static const std::array<TColumn, 5> Columns;

    explicit TFileListModel(QObject* Parent = nullptr);

    void SetImage(const QIcon& Image) { image_ = Image; }
    void SetItems(std::vector<TListItem> Items);
    void Clear();
    const std::vector<TListItem>& Items() const { return items_; }
    const TListItem* Item(int Row) const;

    int rowCount(const QModelIndex& Parent = {}) const override;
    int columnCount(const QModelIndex& Parent = {}) const override;
    QVariant data(const QModelIndex& Index, int Role) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;
    Qt::ItemFlags flags(const QModelIndex& Index) const override;

  private:
    std::vector<TListItem> items_;
    QIcon image_;
};
