// SPDX-License-Identifier: GPL-3.0-or-later
// Dragging files and folders out of the window. Each drag gets a fresh
// folder below the program's private temporary folder, where the files it
// offers are extracted; the folders stay until the program ends, because a
// file manager may go on copying from them after the drop.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <QList>
#include <QObject>
#include <QUrl>

#include "Bsa.h"
#include "EntryConvert.h"

class QAction;
class QMenu;
class QWidget;
class TPlatform;

// More files than this, or more bytes (uncompressed), and the files of a
// drag are extracted with the extraction dialog's progress and Stop button.
constexpr std::size_t kDragFilesWithoutProgress = 50;
constexpr std::int64_t kDragBytesWithoutProgress = std::int64_t{20} << 20;

inline bool DragNeedsProgress(std::size_t Files, std::int64_t Bytes) {
    return Files > kDragFilesWithoutProgress || Bytes > kDragBytesWithoutProgress;
}

// The window's setting for what its drags convert: a menu of three
// toggles (textures as PNG, sounds as WAV, split .fuz), added to Parent.
class TDragConversions {
  public:
    explicit TDragConversions(QMenu* Parent);
    TConvertOptions Options() const;
    void SetOptions(const TConvertOptions& Options);
    QMenu* Menu = nullptr;
    QAction* ToPng = nullptr;
    QAction* ToWav = nullptr;
    QAction* SplitFuz = nullptr;
};

// The files a drag offers for the file Name written into Folder: what it
// was converted into, or the file itself, whichever are there.
QList<QUrl> DraggedFileUrls(const std::string& Folder, std::string_view Name,
                            const TExtractConverter& Converter);

// Where each file of a drag goes below the drag's folder: the first file of
// a name into "1", the second of the same name (from another folder) into
// "2", and so on, so that every file offered keeps its own name.
std::vector<std::string> DragPlaces(const std::vector<const TBSAFile*>& Files);

// The drag folders of one window; all are removed when it goes.
class TDragFolders {
  public:
    TDragFolders() = default;
    ~TDragFolders() { RemoveAll(); }
    TDragFolders(const TDragFolders&) = delete;
    TDragFolders& operator=(const TDragFolders&) = delete;

    // A new empty folder for one drag, or "" with the reason in Error.
    std::string Make(std::string& Error);
    // Removes a folder made here whose drag never started; "" when all of
    // it went, else what was left and why.
    std::string Remove(const std::string& Folder);
    // Removes every folder made here, whatever links they hold, the files
    // noted as unopened, and the private temporary folders used if they are
    // left empty; "" when all of it went, else what was left (a line each).
    std::string RemoveAll();
    // The private temporary folder Folder was used (a file opened from the
    // archive went there): it goes at the end if it is left empty.
    void NoteTempFolder(const std::string& Folder);
    // File was written for a program that never took it: it goes at the end.
    void NoteUnopenedFile(const std::string& File);
    // The folders made and not yet removed.
    std::vector<std::string> Folders() const;

  private:
    // The private temporary folder each was made in, and its name there.
    std::vector<std::pair<std::string, std::string>> made_;
    // Every private temporary folder used, and the unopened files.
    std::vector<std::string> bases_;
    std::vector<std::string> unopened_;
};

// A new folder for a drag, or the reason there is none thrown.
std::string MakeDragFolder(TDragFolders& Folders);

// Removes a drag's folder when the drag does not start; what could not be
// removed is kept in Left.
struct TDragFolderScope {
    TDragFolders& Folders;
    std::string Folder;
    std::string& Left;
    bool Offered = false;
    ~TDragFolderScope() {
        if (!Offered && !Folder.empty()) Left = Folders.Remove(Folder);
    }
};

// Hands the files' URLs to the platform's drag, from Source.
void OfferForDrag(TPlatform& Platform, QWidget* Source, const QList<QUrl>& Urls);

// The gesture behind a drag out, watched while its files are extracted
// (which may take a while, with the progress dialog up): once the left
// button has been released or Escape pressed, the drag must not start, or
// it would follow the pointer with no button held and drop at the next click.
class TDragGesture : public QObject {
  public:
    explicit TDragGesture(TPlatform& Platform);
    ~TDragGesture() override;
    TDragGesture(const TDragGesture&) = delete;
    TDragGesture& operator=(const TDragGesture&) = delete;

    // True when the user let go (a release or Escape reached the program,
    // or the desktop says the left button is up).
    bool Ended() const;

  protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

  private:
    TPlatform& platform_;
    bool ended_ = false;
};
