// SPDX-License-Identifier: GPL-3.0-or-later
#include "Settings.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace {

const QString kWindowSize = QStringLiteral("MainWindow/Size");
const QString kSplitterSizes = QStringLiteral("MainWindow/SplitterSizes");
const QString kColumnWidths = QStringLiteral("MainWindow/ColumnWidths");
const QString kOpenFolder = QStringLiteral("MainWindow/OpenFolder");
const QString kRecentArchives = QStringLiteral("MainWindow/RecentArchives");
const QString kOutputFolder = QStringLiteral("ExtractDialog/OutputFolder");
const QString kPreviewShown = QStringLiteral("Preview/Shown");
const QString kPreviewSizes = QStringLiteral("Preview/SplitterSizes");
const QString kNameEncoding = QStringLiteral("MainWindow/NameEncoding");

// No screen is this wide; anything larger was not written by the program.
constexpr int kMaxPixels = 16384;
// The smallest window worth restoring: below that the menus and panes would
// not show.
constexpr int kMinWindowSide = 100;
// Eight long paths and a few numbers; a larger file is not the program's.
constexpr qint64 kMaxFileBytes = 1 << 20;

// Whether the ini reader might decode a value of Bytes as a serialized
// variant ("@Variant(...)" or "@DateTime(...)"), which the program never
// writes: Qt reserves memory for the counts in such bytes before reading
// them, so a damaged one can ask for gigabytes. The reader takes quotes,
// blanks, line continuations and escapes out of a value and joins what is
// left, so the tags are looked for in the bytes without them, an escape it
// does not know taken once as kept and once as dropped; a numeric escape
// (\x40, \100) could spell anything and is enough on its own.
bool MayHoldSerializedValues(const QByteArray& Bytes) {
    QByteArray keepingUnknown;
    QByteArray droppingUnknown;
    for (qsizetype i = 0; i < Bytes.size(); ++i) {
        const char c = Bytes[i];
        if (c == '"' || c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        if (c != '\\') {
            keepingUnknown += c;
            droppingUnknown += c;
            continue;
        }
        if (++i == Bytes.size()) break;
        const char escaped = Bytes[i];
        if (escaped == 'x' || escaped == 'X' || (escaped >= '0' && escaped <= '9')) return true;
        // The escapes the reader knows stand for characters that cannot
        // spell a tag.
        if (escaped != '\0' && !std::strchr("abfnrtv\\'\"?;,\r\n", escaped))
            keepingUnknown += escaped;
    }
    for (const QByteArray* text : {&keepingUnknown, &droppingUnknown})
        if (text->contains("@Variant(") || text->contains("@DateTime(")) return true;
    return false;
}

// Whether Path can be written without the file looking damaged at the next
// start: Qt writes most control characters as numeric escapes, and a path
// may spell a tag (written as Qt escapes it: a backslash or a quote gets a
// backslash before it). Such a path is not remembered.
bool Storable(const QString& Path) {
    for (const QChar c : Path)
        if (c.unicode() < 0x20) return false;
    QString written = Path;
    written.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
    return !MayHoldSerializedValues(written.toUtf8());
}

// Whether the file at FileName must not be handed to the ini reader. It is
// opened without blocking (a pipe would hold the reader, and this check,
// for ever) and its type and size are checked before a byte is read.
bool UnsafeToRead(const QString& FileName) {
    const int fd =
        ::open(QFile::encodeName(FileName).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Not there; or not readable, which the reader cannot do either. A
        // link to nowhere, a loop of links: not a file of settings.
        if (errno == ENOENT) {
            struct stat link {};
            return ::lstat(QFile::encodeName(FileName).constData(), &link) == 0;
        }
        return errno == ELOOP;
    }
    struct TClose {
        int fd;
        ~TClose() { ::close(fd); }
    } closeIt{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return true;
    // Not a file of settings (a folder, a pipe, a device), or too large to
    // be the program's.
    if (!S_ISREG(st.st_mode) || st.st_size > kMaxFileBytes) return true;
    QByteArray bytes;
    bytes.resize(static_cast<qsizetype>(kMaxFileBytes) + 1);
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, static_cast<size_t>(bytes.size() - got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false; // the reader cannot read it either
        if (n == 0) break;
        got += n;
    }
    // Grown past the limit since it was looked at.
    if (got > kMaxFileBytes) return true;
    bytes.truncate(got);
    return MayHoldSerializedValues(bytes);
}

// Where Qt keeps the user's settings for the application's organization and
// name, found as Qt finds it but without a QSettings, which would read the
// file before it has been checked.
QString UserSettingsFile() {
    QString organization = QCoreApplication::organizationName();
    if (organization.isEmpty()) organization = QStringLiteral("Unknown Organization");
    const QString application = QCoreApplication::applicationName();
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return application.isEmpty()
               ? folder + u'/' + organization + QStringLiteral(".ini")
               : folder + u'/' + organization + u'/' + application + QStringLiteral(".ini");
}

// A list as the ini file holds it: several values, or one.
std::optional<QStringList> TextList(const QVariant& Value) {
    if (Value.typeId() == QMetaType::QStringList) return Value.toStringList();
    if (Value.typeId() == QMetaType::QString) return QStringList{Value.toString()};
    return std::nullopt;
}

// A length in pixels from its text, if it lies in [Minimum, kMaxPixels].
std::optional<int> Pixels(const QString& Text, int Minimum) {
    bool ok = false;
    const int pixels = Text.trimmed().toInt(&ok);
    if (!ok || pixels < Minimum || pixels > kMaxPixels) return std::nullopt;
    return pixels;
}

QStringList Numbers(const QList<int>& Values) {
    QStringList texts;
    for (int value : Values)
        texts << QString::number(value);
    return texts;
}

QString AbsolutePath(const QString& FileName) {
    return QDir::cleanPath(QFileInfo(FileName).absoluteFilePath());
}

// A splitter's Count pane sizes, each at least a pixel; none when any is
// unusable.
std::optional<QList<int>> PaneSizes(const QVariant& Value, int Count) {
    const std::optional<QStringList> texts = TextList(Value);
    if (!texts || texts->size() != Count) return std::nullopt;
    QList<int> sizes;
    for (const QString& text : *texts) {
        const std::optional<int> size = Pixels(text, 1);
        if (!size) return std::nullopt;
        sizes << *size;
    }
    return sizes;
}

} // namespace

TWindowSettings::TWindowSettings() : TWindowSettings(UserSettingsFile()) {}

TWindowSettings::TWindowSettings(const QString& FileName) {
    // A file that may hold serialized variants goes before the reader sees
    // it (its values are decoded at the first reading and at every write);
    // if it cannot go, nothing is read or written.
    if (UnsafeToRead(FileName) && !QFile::remove(FileName)) return;
    // The one file: no fallback to the organization's or the system's.
    settings_ = std::make_unique<QSettings>(FileName, QSettings::IniFormat);
    // What the reader made of a file it could not parse is not to be
    // trusted; the values set from now on replace it at the next write.
    if (settings_->status() == QSettings::FormatError) settings_->clear();
}

TWindowSettings::~TWindowSettings() = default;

void TWindowSettings::Sync() {
    if (settings_) settings_->sync();
}

QVariant TWindowSettings::value(const QString& Key) const {
    return settings_ ? settings_->value(Key) : QVariant();
}

void TWindowSettings::setValue(const QString& Key, const QVariant& Value) {
    if (settings_) settings_->setValue(Key, Value);
}

std::optional<QSize> TWindowSettings::WindowSize() const {
    const QVariant stored = value(kWindowSize);
    if (stored.typeId() != QMetaType::QSize) return std::nullopt;
    const QSize size = stored.toSize();
    const auto usable = [](int Side) { return Side >= kMinWindowSide && Side <= kMaxPixels; };
    if (!usable(size.width()) || !usable(size.height())) return std::nullopt;
    return size;
}

void TWindowSettings::SetWindowSize(const QSize& Size) {
    setValue(kWindowSize, Size);
}

std::optional<QList<int>> TWindowSettings::SplitterSizes(int Count) const {
    return PaneSizes(value(kSplitterSizes), Count);
}

void TWindowSettings::SetSplitterSizes(const QList<int>& Sizes) {
    setValue(kSplitterSizes, Numbers(Sizes));
}

TWindowSettings::TConversions TWindowSettings::Conversions(const QString& Place) const {
    auto on = [&](const char* Key) {
        return value(Place + QStringLiteral("/Convert") + QLatin1String(Key)).toString() == QStringLiteral("true");
    };
    return {on("ToPng"), on("ToWav"), on("SplitFuz")};
}

void TWindowSettings::SetConversions(const QString& Place, const TConversions& Conversions) {
    // All off is what nothing stored reads as: the keys go, and a file of
    // a user who never converts holds none.
    const bool any = Conversions.ToPng || Conversions.ToWav || Conversions.SplitFuz;
    auto put = [&](const char* Key, bool On) {
        const QString key = Place + QStringLiteral("/Convert") + QLatin1String(Key);
        if (!any) {
            if (settings_) settings_->remove(key);
            return;
        }
        setValue(key, On ? QStringLiteral("true") : QStringLiteral("false"));
    };
    put("ToPng", Conversions.ToPng);
    put("ToWav", Conversions.ToWav);
    put("SplitFuz", Conversions.SplitFuz);
}

std::optional<bool> TWindowSettings::PreviewShown() const {
    const QVariant stored = value(kPreviewShown);
    const QString text = stored.typeId() == QMetaType::Bool      ? (stored.toBool() ? QStringLiteral("true") : QStringLiteral("false"))
                         : stored.typeId() == QMetaType::QString ? stored.toString()
                                                                 : QString();
    if (text == QStringLiteral("true")) return true;
    if (text == QStringLiteral("false")) return false;
    return std::nullopt;
}

void TWindowSettings::SetPreviewShown(bool Shown) {
    setValue(kPreviewShown, Shown ? QStringLiteral("true") : QStringLiteral("false"));
}

std::optional<QList<int>> TWindowSettings::PreviewSplitterSizes() const {
    return PaneSizes(value(kPreviewSizes), 2);
}

void TWindowSettings::SetPreviewSplitterSizes(const QList<int>& Sizes) {
    setValue(kPreviewSizes, Numbers(Sizes));
}

std::vector<std::optional<int>> TWindowSettings::ColumnWidths(int Count, int Minimum) const {
    std::vector<std::optional<int>> widths(static_cast<std::size_t>(std::max(Count, 0)));
    const std::optional<QStringList> texts = TextList(value(kColumnWidths));
    if (!texts) return widths;
    for (int i = 0; i < Count && i < texts->size(); ++i)
        widths[static_cast<std::size_t>(i)] = Pixels(texts->at(i), std::max(Minimum, 1));
    return widths;
}

void TWindowSettings::SetColumnWidths(const QList<int>& Widths) {
    setValue(kColumnWidths, Numbers(Widths));
}

QString TWindowSettings::existingFolder(const QString& Key) const {
    const QVariant stored = value(Key);
    if (stored.typeId() != QMetaType::QString) return {};
    const QString folder = stored.toString();
    if (!QDir::isAbsolutePath(folder) || !QFileInfo(folder).isDir()) return {};
    return folder;
}

QString TWindowSettings::OpenFolder() const {
    return existingFolder(kOpenFolder);
}

void TWindowSettings::SetOpenFolder(const QString& Folder) {
    if (Storable(Folder)) setValue(kOpenFolder, Folder);
}

QString TWindowSettings::OutputFolder() const {
    return existingFolder(kOutputFolder);
}

TNameEncoding TWindowSettings::NameEncoding() const {
    const QVariant stored = value(kNameEncoding);
    TNameEncoding encoding = TNameEncoding::Automatic;
    if (stored.typeId() != QMetaType::QString) return encoding;
    const QByteArray text = stored.toString().toUtf8();
    if (!ParseNameEncoding(std::string_view(text.constData(), static_cast<std::size_t>(text.size())),
                           encoding))
        return TNameEncoding::Automatic;
    return encoding;
}

void TWindowSettings::SetNameEncoding(TNameEncoding Encoding) {
    const std::string_view name = NameEncodingName(Encoding);
    setValue(kNameEncoding, QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
}

void TWindowSettings::SetOutputFolder(const QString& Folder) {
    if (Storable(Folder)) setValue(kOutputFolder, Folder);
}

QStringList TWindowSettings::RecentArchives() const {
    const std::optional<QStringList> stored = TextList(value(kRecentArchives));
    QStringList archives;
    if (!stored) return archives;
    for (const QString& path : *stored) {
        if (archives.size() == MaxRecentArchives) break;
        if (QDir::isAbsolutePath(path) && !archives.contains(path)) archives << path;
    }
    return archives;
}

void TWindowSettings::setRecentArchives(const QStringList& Archives) {
    setValue(kRecentArchives, Archives);
}

void TWindowSettings::AddRecentArchive(const QString& FileName) {
    if (FileName.isEmpty()) return;
    const QString path = AbsolutePath(FileName);
    if (!Storable(path)) return;
    QStringList archives = RecentArchives();
    archives.removeAll(path);
    archives.prepend(path);
    while (archives.size() > MaxRecentArchives)
        archives.removeLast();
    setRecentArchives(archives);
}

void TWindowSettings::RemoveRecentArchive(const QString& FileName) {
    QStringList archives = RecentArchives();
    if (archives.removeAll(FileName) > 0) setRecentArchives(archives);
}
