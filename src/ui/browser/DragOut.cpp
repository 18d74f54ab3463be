// SPDX-License-Identifier: GPL-3.0-or-later
#include "DragOut.h"

#include <sys/stat.h>

#include <QAction>
#include <QMenu>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <stdexcept>
#include <unistd.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>

#include "SafeOutput.h"
#include "Text.h"
#include "Platform.h"

// Gives each drag out of the window a temporary folder, names the places and URLs of the files it
// offers, and clears up afterwards. TDragFolders keeps one list of the folders it made and another
// of the private folders they lie in; Make adds to both, Remove takes back a single folder, and
// RemoveAll empties everything, contents before containers. TDragGesture watches the application's
// events while files are being extracted, so that the caller can ask Ended before it calls
// OfferForDrag. DraggedFileUrls looks on disk for what the conversions chosen in TDragConversions'
// menu really produced.
std::vector<std::string> DragPlaces(const std::vector<const TBSAFile*>& Files) {
    // Counts how often each name has come so far; a new key starts at 0, so the first file gets
    // "1". The names a.nif, b.nif, a.nif give "1", "1", "2". Names that differ only in case count
    // as different.
    std::map<std::string_view, int> seen;
    std::vector<std::string> places;
    places.reserve(Files.size());
    for (const TBSAFile* file : Files)
        places.push_back(std::to_string(++seen[file->Name]));
    return places;
}

// Turns Make's empty result into an exception carrying its reason, so a caller never goes on with
// an empty path.
std::string MakeDragFolder(TDragFolders& Folders) {
    std::string error;
    std::string folder = Folders.Make(error);
    if (folder.empty()) throw std::runtime_error(error);
    return folder;
}

void OfferForDrag(TPlatform& Platform, QWidget* Source, const QList<QUrl>& Urls) {
    auto* data = new QMimeData;
    data->setUrls(Urls);
    Platform.StartDrag(Source, data);
}

std::string TDragFolders::Make(std::string& Error) {
    const std::string base = PrivateTempFolder();
    if (base.empty()) {
        Error = PrivateTempFolderError();
        return {};
    }
    // mkdtemp writes the unique name over the six X's in place, so the pattern must be a writable
    // string of our own; afterwards it holds the real path.
    std::string pattern = base + "/drag-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        Error = WithReason("Can't create a temporary folder in " + Quoted(base), errno);
        return {};
    }
    // Base and name are kept apart because removal opens the base and works on the name relative
    // to it. The +1 skips the slash: with base "/tmp/x", "/tmp/x/drag-Ab12Cd" leaves
    // "drag-Ab12Cd".
    made_.emplace_back(base, pattern.substr(base.size() + 1));
    NoteTempFolder(base);
    return pattern;
}

namespace {

// "" when the folder went whole, else what was left and why.
std::string RemoveMade(const std::string& Base, const std::string& Name) {
    // The private folder is this program's own (made owner-only); below it
    // nothing is followed, nor another file system entered (a mount point
    // inside stays, with what is below it).
    const TFolderHandle base(::open(Base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!base.valid()) {
        // With the private folder itself gone, nothing of the drag's folder can be left either, so
        // this counts as removed.
        if (errno == ENOENT) return {};
        return WithReason("Can't remove " + Quoted(Base + "/" + Name), errno);
    }
    std::string error;
    if (RemoveFolderTree(base.get(), Name, error)) return {};
    return "Not all of " + Quoted(Base + "/" + Name) + " could be removed: " + error;
}

} // namespace

// Acts only on a path that Make returned and that is still listed; for any other it touches
// nothing and returns "".
std::string TDragFolders::Remove(const std::string& Folder) {
    for (auto it = made_.begin(); it != made_.end(); ++it) {
        if (it->first + "/" + it->second != Folder) continue;
        std::string left = RemoveMade(it->first, it->second);
        // Erased only after RemoveMade, which is given references into this entry. It goes even
        // when something was left, so RemoveAll neither tries nor reports that folder a second
        // time.
        made_.erase(it);
        return left;
    }
    return {};
}

// Keeps each base once, however many drags share it, so RemoveAll tries it once.
void TDragFolders::NoteTempFolder(const std::string& Folder) {
    if (Folder.empty()) return;
    for (const std::string& base : bases_)
        if (base == Folder) return;
    bases_.push_back(Folder);
}

void TDragFolders::NoteUnopenedFile(const std::string& File) {
    unopened_.push_back(File);
}

// A folder that can't be removed doesn't stop the others; its message is added on a line of its
// own. The lists are emptied on the way, so the destructor finds nothing to do after an explicit
// call.
std::string TDragFolders::RemoveAll() {
    std::string left;
    for (const auto& [base, name] : made_) {
        const std::string folderLeft = RemoveMade(base, name);
        if (!folderLeft.empty()) left += (left.empty() ? "" : "\n") + folderLeft;
    }
    made_.clear();
    // Before the rmdir calls below, which succeed only on empty folders.
    for (const std::string& file : unopened_)
        ::unlink(file.c_str());
    unopened_.clear();
    // The private folders go too when nothing else is left in them (files
    // that Open handed to other programs stay, and so do they).
    for (const std::string& base : bases_)
        ::rmdir(base.c_str());
    bases_.clear();
    return left;
}

std::vector<std::string> TDragFolders::Folders() const {
    std::vector<std::string> folders;
    for (const auto& [base, name] : made_)
        folders.push_back(base + "/" + name);
    return folders;
}

TDragGesture::TDragGesture(TPlatform& Platform) : platform_(Platform) {
    // A filter on the application sees the events of all its widgets, so the release is noticed
    // even when the progress dialog gets it.
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

TDragGesture::~TDragGesture() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

bool TDragGesture::Ended() const {
    // ended_ stays set once set, so pressing the button again doesn't revive the drag. The live
    // button state covers a release that never reached this program.
    return ended_ || !(platform_.MouseButtons() & Qt::LeftButton);
}

bool TDragGesture::eventFilter(QObject* Watched, QEvent* Event) {
    // Only watched: the events go on where they were going (Escape also
    // stops the progress dialog's run).
    if (Event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton)
        ended_ = true;
    if (Event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Escape)
        ended_ = true;
    return QObject::eventFilter(Watched, Event);
}

TDragConversions::TDragConversions(QMenu* Parent) {
    // The submenu and its actions belong to Parent, so these pointers hold only as long as it
    // does.
    Menu = Parent->addMenu(QStringLiteral("Convert when dragging &out"));
    ToPng = Menu->addAction(QStringLiteral("Textures as &PNG"));
    ToWav = Menu->addAction(QStringLiteral("Sounds as &WAV"));
    SplitFuz = Menu->addAction(QStringLiteral("&Split .fuz into .xwm and .lip"));
    for (QAction* action : {ToPng, ToWav, SplitFuz})
        action->setCheckable(true);
}

TConvertOptions TDragConversions::Options() const {
    // The values are given by position and must follow the field order of TConvertOptions.
    return {ToPng->isChecked(), ToWav->isChecked(), SplitFuz->isChecked()};
}

void TDragConversions::SetOptions(const TConvertOptions& Options) {
    ToPng->setChecked(Options.ToPng);
    ToWav->setChecked(Options.ToWav);
    SplitFuz->setChecked(Options.SplitFuz);
}

QList<QUrl> DraggedFileUrls(const std::string& Folder, std::string_view Name,
                            const TExtractConverter& Converter) {
    const std::string native = ToNativePath(Name);
    // Splits off the folders, since OutputNames works on the bare name: "a/b/c.fuz" gives below
    // "a/b/" and leaf "c.fuz", and each output is then looked for in Folder/a/b/.
    const std::size_t slash = native.rfind('/');
    const std::string below =
        slash == std::string::npos ? std::string() : native.substr(0, slash + 1);
    const std::string leaf = slash == std::string::npos ? native : native.substr(slash + 1);
    QList<QUrl> urls;
    for (const std::string& name : Converter.OutputNames(leaf)) {
        const std::string path = Folder + "/" + below + name;
        struct stat st {};
        // lstat, so that a symbolic link counts as present itself, wherever it points.
        if (::lstat(path.c_str(), &st) == 0)
            urls << QUrl::fromLocalFile(QString::fromStdString(path));
    }
    // Nothing there (it cannot be): the file as it would be named.
    if (urls.isEmpty()) urls << QUrl::fromLocalFile(QString::fromStdString(Folder + "/" + native));
    return urls;
}
