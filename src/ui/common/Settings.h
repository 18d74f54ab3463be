// SPDX-License-Identifier: GPL-3.0-or-later
// What the window remembers between runs of the program, in an ini file: the
// main window's size (not its place on the screen), the sizes of the tree and
// the list beside it, the list's column widths, the folder the open dialog
// was last in, the extraction dialog's output folder, the archives opened
// last and the code page archive names are read in. Nothing else is written.
//
// The file is the user's to edit and may be damaged: every reading checks
// its value's type and range on its own and answers "nothing stored" for
// one it cannot use. A file the ini reader cannot parse, or one that may
// hold values the program never writes and Qt would decode as serialized
// variants (whose counts Qt trusts, so that a damaged one asks for
// gigabytes), is not read at all, and is written afresh on the next save.
// So that the program's own file never looks like that, a path with control
// characters or with such a tag in it is not remembered.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "NameEncoding.h"

class QSettings;

class TWindowSettings {
  public:
    // How many archives "Recent archives" lists.
    static constexpr int MaxRecentArchives = 8;

    // The user's own file, where Qt keeps settings for the application's
    // organization and name (on Linux ~/.config/Pelkran/Pelkran.ini).
    TWindowSettings();
    // The file FileName (the tests use a temporary one).
    explicit TWindowSettings(const QString& FileName);
    ~TWindowSettings();
    TWindowSettings(const TWindowSettings&) = delete;
    TWindowSettings& operator=(const TWindowSettings&) = delete;

    // The main window's size, frame excluded.
    std::optional<QSize> WindowSize() const;
    void SetWindowSize(const QSize& Size);
    // The sizes of the splitter's Count panes, left to right.
    std::optional<QList<int>> SplitterSizes(int Count) const;
    void SetSplitterSizes(const QList<int>& Sizes);
    // The widths of the list's first Count columns, each on its own: a
    // missing or unusable one (narrower than Minimum, wider than any screen)
    // is nothing.
    std::vector<std::optional<int>> ColumnWidths(int Count, int Minimum) const;
    void SetColumnWidths(const QList<int>& Widths);
    // The folder the open dialog was last in, or "" when none is stored or
    // it is no longer a folder.
    QString OpenFolder() const;
    void SetOpenFolder(const QString& Folder);
    // The folder the last extraction went into, or "" as for OpenFolder.
    QString OutputFolder() const;
    void SetOutputFolder(const QString& Folder);
    // The code page the archive window reads names in (View > Name
    // encoding); Automatic when none is stored or it names none.
    TNameEncoding NameEncoding() const;
    void SetNameEncoding(TNameEncoding Encoding);

    // The archives opened last, newest first: absolute paths, each once, at
    // most MaxRecentArchives. Files that are gone stay listed until chosen.
    QStringList RecentArchives() const;
    // Puts FileName (made absolute) at the top, taking it out from lower down
    // first. Paths that differ in case only are different, as on the disk.
    void AddRecentArchive(const QString& FileName);
    void RemoveRecentArchive(const QString& FileName);

    // Whether the preview pane shows beside the list, and the sizes of the
    // list and the pane.
    std::optional<bool> PreviewShown() const;
    void SetPreviewShown(bool Shown);
    std::optional<QList<int>> PreviewSplitterSizes() const;
    void SetPreviewSplitterSizes(const QList<int>& Sizes);

    // The conversions on extraction a place was left at, Place being
    // "ExtractDialog" (its check boxes) or "Drag" (View > Convert when
    // dragging out): textures as PNG, sounds as WAV, split .fuz. All off
    // when none are stored.
    struct TConversions {
        bool ToPng = false, ToWav = false, SplitFuz = false;
    };
    TConversions Conversions(const QString& Place) const;
    void SetConversions(const QString& Place, const TConversions& Conversions);

    // Writes what was set to the file now.
    void Sync();

  private:
    // Nothing when the file could not be put aside (see the constructor).
    QVariant value(const QString& Key) const;
    void setValue(const QString& Key, const QVariant& Value);
    QString existingFolder(const QString& Key) const;
    void setRecentArchives(const QStringList& Archives);

    std::unique_ptr<QSettings> settings_; // none: nothing is read or written
};
