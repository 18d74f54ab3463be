// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop as Qt presents it.
#pragma once

#include <QElapsedTimer>
#include <QMessageBox>

#include "Platform.h"

// Implements the desktop interface on top of Qt's widgets, for use on the thread that runs the
// GUI; the tick counter is the one call background work may make too. Its only state is a clock
// started at construction, so each request stands by itself and needs no earlier call. The
// question boxes all pass through fillBox, two of them by way of showBox, which returns the
// standard button pressed.
class TQtPlatform final : public TPlatform {
  public:
    TQtPlatform();

    using TPlatform::ShowMessage;
    // Overriding this overload would hide the text-only one inherited from the base; the using
    // declaration keeps both callable.
    void ShowMessage(const TMessage& Message) override;
    bool AskYesNo(const TMessage& Question) override;
    TReplaceAnswer AskReplace(const TMessage& Question) override;
    TSaveAnswer AskSaveChanges(const TMessage& Question) override;
    std::uint32_t GetTickCount() override;
    void ProcessMessages() override;
    int ShowModal(QDialog* Dialog) override;
    void PopupMenu(QMenu* Menu, const QPoint& At) override;
    void Terminate() override;
    bool OpenDocument(const QString& FileName) override;
    void OpenUrl(const QString& Address) override;
    std::optional<QString> OpenFileDialog(QWidget* Owner, const QString& Filter,
                                          const QString& StartFolder) override;
    std::optional<QStringList> OpenFilesDialog(QWidget* Owner, const QString& Filter,
                                               const QString& StartFolder) override;
    std::optional<QString> SaveFileDialog(QWidget* Owner, const QString& FileName) override;
    std::optional<QString> BrowseForFolder(QWidget* Owner, const QString& Title,
                                           const QString& StartFolder) override;
    Qt::MouseButtons MouseButtons() override;
    Qt::DropAction StartDrag(QWidget* Source, QMimeData* Data) override;

  private:
    // A box with Message and Buttons; the button pressed.
    int showBox(const TMessage& Message, QMessageBox::StandardButtons Buttons);
    // Sets the box up for Message: its text fitted, its width.
    void fillBox(QMessageBox& Box, const TMessage& Message, QWidget* Owner);
    // Started once by the constructor and only read afterwards; a restart would make ticks jump
    // back in the middle of a run.
    QElapsedTimer clock_;
};
