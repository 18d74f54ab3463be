// SPDX-License-Identifier: GPL-3.0-or-later
// What the windows need from the desktop they run on: message boxes, the
// tick counter, a way to let pending input through during long work, file and
// folder pickers, modal dialogs and context menus, handing files and web
// addresses to the desktop's own programs, and dragging files out. The program talks to the desktop
// only through this interface, so the tests can stand in a recording fake.
#pragma once

#include <cstdint>
#include <optional>

#include <QString>
#include <QStringList>
#include <Qt>

class QDialog;
class QMenu;
class QMimeData;
class QPoint;
class QWidget;

enum class TMessageIcon { None, Information, Warning, Error };

// The answers to the question about a file that is already where an
// extraction writes one.
enum class TReplaceAnswer { Replace, Skip, ReplaceAll, SkipAll, Stop };

// A message box: the text, the icon beside it, and details that the box
// keeps folded away until asked for.
struct TMessage {
    QString Text;
    TMessageIcon Icon = TMessageIcon::None;
    QString Details;
};

// What a box asking about unsaved changes got for an answer.
enum class TSaveAnswer { Save, Discard, Cancel };

class TPlatform {
  public:
    virtual ~TPlatform() = default;

    // A modal box with the message and an OK button.
    virtual void ShowMessage(const TMessage& Message) = 0;
    // A box with the text alone: no icon, no details.
    void ShowMessage(const QString& Text) { ShowMessage(TMessage{Text, TMessageIcon::None, {}}); }
    // A modal box asking the question, with Yes and No; true for Yes.
    virtual bool AskYesNo(const TMessage& Question) = 0;
    // A modal box asking whether a file that is there already is replaced,
    // with Replace, Skip, Replace all, Skip all and Stop; closing the box
    // answers Stop.
    virtual TReplaceAnswer AskReplace(const TMessage& Question) = 0;
    // A modal box asking the question about unsaved changes, with Save,
    // Discard and Cancel.
    virtual TSaveAnswer AskSaveChanges(const TMessage& Question) = 0;
    // Milliseconds since some fixed point; wraps around like a 32-bit counter.
    // Background work reads it on its own thread, never at the same time as
    // the window does.
    virtual std::uint32_t GetTickCount() = 0;
    // Lets the window paint and handle the input that is waiting.
    virtual void ProcessMessages() = 0;
    // Shows the dialog modally; returns when it has been closed.
    virtual int ShowModal(QDialog* Dialog) = 0;
    // Shows the context menu at At (global coordinates) until an item is
    // chosen, which is then triggered, or the menu is dismissed.
    virtual void PopupMenu(QMenu* Menu, const QPoint& At) = 0;
    // Ends the program's message loop.
    virtual void Terminate() = 0;

    // Hands a file to the program the desktop associates with its type;
    // false when the desktop has no program for it.
    virtual bool OpenDocument(const QString& FileName) = 0;
    // Hands a web address to the desktop's web browser.
    virtual void OpenUrl(const QString& Address) = 0;

    // The open-file dialog, opened in StartFolder (where the dialog likes
    // when it is empty): an existing file, or nothing when cancelled.
    // Filter uses the "Title (*.ext);;Other (*)" form.
    virtual std::optional<QString> OpenFileDialog(QWidget* Owner, const QString& Filter,
                                                  const QString& StartFolder) = 0;
    // The same dialog taking one file or several: the existing files chosen,
    // or nothing when cancelled.
    virtual std::optional<QStringList> OpenFilesDialog(QWidget* Owner, const QString& Filter,
                                                       const QString& StartFolder) = 0;
    // The save-file dialog preset to FileName; it never asks about replacing.
    virtual std::optional<QString> SaveFileDialog(QWidget* Owner, const QString& FileName) = 0;
    // The folder picker with Title above it, opened at StartFolder: a
    // directory, or nothing.
    virtual std::optional<QString> BrowseForFolder(QWidget* Owner, const QString& Title,
                                                   const QString& StartFolder) = 0;

    // The mouse buttons held down now, as the desktop last told them.
    virtual Qt::MouseButtons MouseButtons() = 0;
    // Drags Data (which it takes over) out of Source as a copy, while the
    // mouse button is held; returns when it has been dropped or given up,
    // with what the target did (Qt::IgnoreAction when nothing took it). A
    // file manager may still be copying the files afterwards.
    virtual Qt::DropAction StartDrag(QWidget* Source, QMimeData* Data) = 0;
};
