/*
 * Remembers window layout, last folders and recent archives between runs in an ini file, through
 * one QSettings object. The setters store what they are given, while the getters check type, range
 * or existence, so an unusable value comes back as nothing instead of reaching the window. A file
 * that cannot be parsed is emptied on construction, before a getter can run.
 */
#include "Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {

const QString kWindowSize = QStringLiteral("MainWindow/Size");
const QString kSplitterSizes = QStringLiteral("MainWindow/SplitterSizes");
const QString kColumnWidths = QStringLiteral("MainWindow/ColumnWidths");
const QString kOpenFolder = QStringLiteral("MainWindow/OpenFolder");
const QString kRecentArchives = QStringLiteral("MainWindow/RecentArchives");
const QString kOutputFolder = QStringLiteral("ExtractDialog/OutputFolder");

// No screen is this wide; anything larger was not written by the program.
constexpr int kMaxPixels = 16384;
// The smallest window worth restoring: below that the menus and panes would
// not show.
constexpr int kMinWindowSide = 100;

// A list as the ini file holds it: several values, or one.
std::optional<QStringList> TextList(const QVariant& Value) {
    // QSettings reads a one-element list back as a plain string, so both types count as a list. A
    // missing key gives an invalid variant and ends in nullopt.
    if (Value.typeId() == QMetaType::QStringList) return Value.toStringList();
    if (Value.typeId() == QMetaType::QString) return QStringList{Value.toString()};
    return std::nullopt;
}

// A length in pixels from its text, if it lies in [Minimum, kMaxPixels].
std::optional<int> Pixels(const QString& Text, int Minimum) {
    bool ok = false;
    // toInt also clears ok for empty text and for numbers beyond int. Both limits are included:
    // with Minimum 1, "16384" passes while "0" and "16385" do not.
    const int pixels = Text.trimmed().toInt(&ok);
    if (!ok || pixels < Minimum || pixels > kMaxPixels) return std::nullopt;
    return pixels;
}

// As strings the numbers become a readable comma-separated line that TextList can take back; a
// QList<int> would be stored as serialized binary data.
QStringList Numbers(const QList<int>& Values) {
    QStringList texts;
    for (int value : Values)
        texts << QString::number(value);
    return texts;
}

// One spelling per path lets the recent list find duplicates by comparing text: with /data as the
// current folder, "x/../a.bsa" becomes "/data/a.bsa".
QString AbsolutePath(const QString& FileName) {
    return QDir::cleanPath(QFileInfo(FileName).absoluteFilePath());
}

} // namespace

TWindowSettings::TWindowSettings()
    : settings_(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                            QCoreApplication::organizationName(),
                                            QCoreApplication::applicationName())) {
    dropIfDamaged();
}

TWindowSettings::TWindowSettings(const QString& FileName)
    : settings_(std::make_unique<QSettings>(FileName, QSettings::IniFormat)) {
    dropIfDamaged();
}

TWindowSettings::~TWindowSettings() = default;

void TWindowSettings::dropIfDamaged() {
    // What the reader made of a damaged file is not to be trusted; the
    // values set from now on replace it at the next write.
    if (settings_->status() == QSettings::FormatError) settings_->clear();
}

QString TWindowSettings::FileName() const {
    return settings_->fileName();
}

void TWindowSettings::Sync() {
    settings_->sync();
}

// QSettings restores its own QSize notation to a QSize; other text stays a string and is refused.
// One bad side drops the whole size, as with 800 x 99.
std::optional<QSize> TWindowSettings::WindowSize() const {
    const QVariant value = settings_->value(kWindowSize);
    if (value.typeId() != QMetaType::QSize) return std::nullopt;
    const QSize size = value.toSize();
    const auto usable = [](int Side) { return Side >= kMinWindowSide && Side <= kMaxPixels; };
    if (!usable(size.width()) || !usable(size.height())) return std::nullopt;
    return size;
}

void TWindowSettings::SetWindowSize(const QSize& Size) {
    settings_->setValue(kWindowSize, Size);
}

// All or nothing: for Count 2, "215, 507" is accepted, while "215, 0" and "215" are not.
std::optional<QList<int>> TWindowSettings::SplitterSizes(int Count) const {
    const std::optional<QStringList> texts = TextList(settings_->value(kSplitterSizes));
    if (!texts || texts->size() != Count) return std::nullopt;
    QList<int> sizes;
    for (const QString& text : *texts) {
        const std::optional<int> size = Pixels(text, 1);
        if (!size) return std::nullopt;
        sizes << *size;
    }
    return sizes;
}

void TWindowSettings::SetSplitterSizes(const QList<int>& Sizes) {
    settings_->setValue(kSplitterSizes, Numbers(Sizes));
}

// Judged column by column, unlike SplitterSizes: with Count 3 and Minimum 20, a stored "100, 5"
// gives 100 and two nullopts. The result has Count entries whatever is stored, and none for a
// negative Count.
std::vector<std::optional<int>> TWindowSettings::ColumnWidths(int Count, int Minimum) const {
    std::vector<std::optional<int>> widths(static_cast<std::size_t>(std::max(Count, 0)));
    const std::optional<QStringList> texts = TextList(settings_->value(kColumnWidths));
    if (!texts) return widths;
    for (int i = 0; i < Count && i < texts->size(); ++i)
        widths[static_cast<std::size_t>(i)] = Pixels(texts->at(i), std::max(Minimum, 1));
    return widths;
}

void TWindowSettings::SetColumnWidths(const QList<int>& Widths) {
    settings_->setValue(kColumnWidths, Numbers(Widths));
}

// The folder may have been removed since it was stored, so existence is tested at reading time.
QString TWindowSettings::existingFolder(const QString& Key) const {
    const QVariant value = settings_->value(Key);
    if (value.typeId() != QMetaType::QString) return {};
    const QString folder = value.toString();
    if (!QDir::isAbsolutePath(folder) || !QFileInfo(folder).isDir()) return {};
    return folder;
}

QString TWindowSettings::OpenFolder() const {
    return existingFolder(kOpenFolder);
}

void TWindowSettings::SetOpenFolder(const QString& Folder) {
    settings_->setValue(kOpenFolder, Folder);
}

QString TWindowSettings::OutputFolder() const {
    return existingFolder(kOutputFolder);
}

void TWindowSettings::SetOutputFolder(const QString& Folder) {
    settings_->setValue(kOutputFolder, Folder);
}

QStringList TWindowSettings::RecentArchives() const {
    const std::optional<QStringList> stored = TextList(settings_->value(kRecentArchives));
    QStringList archives;
    if (!stored) return archives;
    for (const QString& path : *stored) {
        if (archives.size() == MaxRecentArchives) break;
        if (QDir::isAbsolutePath(path) && !archives.contains(path)) archives << path;
    }
    return archives;
}

void TWindowSettings::setRecentArchives(const QStringList& Archives) {
    settings_->setValue(kRecentArchives, Archives);
}

void TWindowSettings::AddRecentArchive(const QString& FileName) {
    if (FileName.isEmpty()) return;
    const QString path = AbsolutePath(FileName);
    QStringList archives = RecentArchives();
    // Removing before prepending moves a known archive to the front: A, B, C with C added becomes
    // C, A, B.
    archives.removeAll(path);
    archives.prepend(path);
    while (archives.size() > MaxRecentArchives)
        archives.removeLast();
    setRecentArchives(archives);
}

void TWindowSettings::RemoveRecentArchive(const QString& FileName) {
    QStringList archives = RecentArchives();
    // Compared as given, without AbsolutePath, so FileName must be spelled as RecentArchives
    // returns it; without a match nothing is written.
    if (archives.removeAll(FileName) > 0) setRecentArchives(archives);
}
