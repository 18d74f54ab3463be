#include "DragOut.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <unistd.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include "SafeOutput.h"
#include "platform/Platform.h"

std::vector<std::string> DragPlaces(const std::vector<const TBSAFile*>& Files) {
    std::map<std::string_view, int> seen;
    std::vector<std::string> places;
    places.reserve(Files.size());
    for (const TBSAFile* file : Files)
        places.push_back(std::to_string(++seen[file->Name]));
    return places;
}

std::string TDragFolders::Make(std::string& Error) {
    const std::string base = PrivateTempFolder();
    if (base.empty()) {
        Error = "Can't create a temporary folder";
        return {};
    }
    std::string pattern = base + "/drag-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        Error = WithReason("Can't create a temporary folder in \"" + base + "\"", errno);
        return {};
    }
    made_.emplace_back(base, pattern.substr(base.size() + 1));
    return pattern;
}

namespace {

void RemoveMade(const std::string& Base, const std::string& Name) {
    // The private folder is this program's own (made owner-only); below it
    // nothing is followed.
    const TFolderHandle base(::open(Base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::string error;
    if (base.valid()) RemoveFolderTree(base.get(), Name, error);
}

} // namespace

void TDragFolders::Remove(const std::string& Folder) {
    for (auto it = made_.begin(); it != made_.end(); ++it) {
        if (it->first + "/" + it->second != Folder) continue;
        RemoveMade(it->first, it->second);
        made_.erase(it);
        return;
    }
}

void TDragFolders::RemoveAll() {
    for (const auto& [base, name] : made_)
        RemoveMade(base, name);
    // The private folders go too when nothing else is left in them (files
    // that Open handed to other programs stay, and so do they).
    for (const auto& [base, name] : made_)
        ::rmdir(base.c_str());
    made_.clear();
}

std::vector<std::string> TDragFolders::Folders() const {
    std::vector<std::string> folders;
    for (const auto& [base, name] : made_)
        folders.push_back(base + "/" + name);
    return folders;
}

TDragGesture::TDragGesture(TPlatform& Platform) : platform_(Platform) {
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

TDragGesture::~TDragGesture() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

bool TDragGesture::Ended() const {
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
