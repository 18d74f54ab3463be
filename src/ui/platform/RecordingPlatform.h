// SPDX-License-Identifier: GPL-3.0-or-later
// A stand-in desktop for tests and benchmarks: it records what the windows
// ask of it and answers from what the test has set up. Nothing is shown and
// nothing is started.
#pragma once

#include <deque>
#include <functional>
#include <memory>

#include <QDialog>
#include <QFile>
#include <QList>
#include <QMenu>
#include <QMimeData>
#include <QStringList>
#include <QUrl>

#include "Platform.h"

class TRecordingPlatform final : public TPlatform {
  public:
    // What was asked for, in order.
    QStringList Messages;  // the texts of the boxes
    QList<TMessage> Boxes; // the boxes whole
    QStringList Questions; // the texts of the Yes/No boxes
    QStringList ReplaceQuestions; // the texts of the boxes asking to replace a file
    QStringList SaveQuestions; // the texts of the boxes about unsaved changes
    QStringList FolderPickerStarts;
    int PopupMenus = 0;
    QStringList OpenedDocuments;
    QStringList OpenedUrls;
    QStringList FolderPickerTitles;
    QStringList OpenDialogFilters;
    QStringList OpenDialogStarts;
    QStringList SaveDialogPresets;
    // The drags started: what each offered, as URLs and as formats.
    QList<QList<QUrl>> DraggedUrls;
    QList<QStringList> DraggedFormats;
    int ProcessMessagesCalls = 0;
    int ModalDialogs = 0;
    int Terminations = 0;

    // The tick counter reads Tick and then moves it on by TickStep.
    std::uint32_t Tick = 0;
    std::uint32_t TickStep = 0;

    // Answers for the pickers, taken front first; an empty queue or an unset
    // answer means the user cancelled.
    std::deque<std::optional<QString>> OpenAnswers;
    // For OpenFilesDialog, the files chosen (none: cancelled).
    std::deque<QStringList> OpenManyAnswers;
    std::deque<std::optional<QString>> SaveAnswers;
    std::deque<std::optional<QString>> FolderAnswers;
    // The answers to the Yes/No boxes, taken front first; No once none is left.
    std::deque<bool> YesNoAnswers;
    // The answers to the boxes asking to replace a file, taken front first;
    // Stop (the box closed) once none is left.
    std::deque<TReplaceAnswer> ReplaceAnswers;
    // The answers about unsaved changes, front first; Cancel once none is left.
    std::deque<TSaveAnswer> SaveChangesAnswers;
    // What OpenDocument answers: false when the desktop has no program.
    bool HasProgramForDocuments = true;
    // The buttons the desktop says are held: a drag out starts only while
    // the left one is.
    Qt::MouseButtons HeldButtons = Qt::LeftButton;
    // What a drag's target did with it.
    Qt::DropAction DropAnswer = Qt::CopyAction;

    // Runs at every reading of the tick counter, on the thread that reads it
    // (background work reads it too).
    std::function<void()> OnTick;
    // Runs where the real desktop would handle pending input.
    std::function<void()> OnProcessMessages;
    // Plays the user's part while a dialog is shown; the dialog is closed
    // afterwards if it is still open.
    std::function<void(QDialog*)> OnModal;
    // Runs when a message box would be shown (the box is "open" meanwhile).
    std::function<void(const QString&)> OnMessage;
    // Runs when a box asking to replace a file would be shown, before the
    // answer is taken.
    std::function<void(const QString&)> OnReplaceQuestion;
    // Plays the user's part while a context menu is shown (the enabled
    // items are as the window set them); no item is chosen unless this
    // triggers one.
    std::function<void(QMenu*)> OnPopupMenu;

    TRecordingPlatform() = default;
    TRecordingPlatform(const TRecordingPlatform&) = delete;
    TRecordingPlatform& operator=(const TRecordingPlatform&) = delete;
    // The stand-in program that took the opened documents is done with
    // them: they go, as the window removes what no program took, so that
    // the private temporary folder is left empty and goes at exit.
    ~TRecordingPlatform() override {
        for (const QString& file : taken_)
            QFile::remove(file);
    }
    // Acts as the drop target while a drag lasts.
    std::function<void(const QMimeData*)> OnDrag;

    using TPlatform::ShowMessage;
    void ShowMessage(const TMessage& Message) override {
        Messages << Message.Text;
        Boxes << Message;
        if (OnMessage) OnMessage(Message.Text);
    }
    bool AskYesNo(const TMessage& Question) override {
        Questions << Question.Text;
        if (YesNoAnswers.empty()) return false;
        const bool answer = YesNoAnswers.front();
        YesNoAnswers.pop_front();
        return answer;
    }
    TReplaceAnswer AskReplace(const TMessage& Question) override {
        ReplaceQuestions << Question.Text;
        if (OnReplaceQuestion) OnReplaceQuestion(Question.Text);
        if (ReplaceAnswers.empty()) return TReplaceAnswer::Stop;
        const TReplaceAnswer answer = ReplaceAnswers.front();
        ReplaceAnswers.pop_front();
        return answer;
    }
    TSaveAnswer AskSaveChanges(const TMessage& Question) override {
        SaveQuestions << Question.Text;
        if (SaveChangesAnswers.empty()) return TSaveAnswer::Cancel;
        const TSaveAnswer answer = SaveChangesAnswers.front();
        SaveChangesAnswers.pop_front();
        return answer;
    }
    std::uint32_t GetTickCount() override {
        if (OnTick) OnTick();
        std::uint32_t now = Tick;
        Tick += TickStep;
        return now;
    }
    void ProcessMessages() override {
        ++ProcessMessagesCalls;
        if (OnProcessMessages) OnProcessMessages();
    }
    int ShowModal(QDialog* Dialog) override {
        ++ModalDialogs;
        Dialog->setResult(0);
        Dialog->show();
        if (OnModal) OnModal(Dialog);
        if (Dialog->isVisible()) Dialog->close();
        return Dialog->result();
    }
    void PopupMenu(QMenu* Menu, const QPoint&) override {
        ++PopupMenus;
        if (OnPopupMenu) OnPopupMenu(Menu);
    }
    void Terminate() override { ++Terminations; }
    bool OpenDocument(const QString& FileName) override {
        OpenedDocuments << FileName;
        if (HasProgramForDocuments) taken_ << FileName;
        return HasProgramForDocuments;
    }
    void OpenUrl(const QString& Address) override { OpenedUrls << Address; }
    std::optional<QString> OpenFileDialog(QWidget*, const QString& Filter,
                                          const QString& StartFolder) override {
        OpenDialogFilters << Filter;
        OpenDialogStarts << StartFolder;
        return take(OpenAnswers);
    }
    // Several files chosen: OpenManyAnswers first; once none is left, one
    // file of OpenAnswers.
    std::optional<QStringList> OpenFilesDialog(QWidget*, const QString& Filter,
                                               const QString& StartFolder) override {
        if (OpenManyAnswers.empty()) {
            OpenDialogFilters << Filter;
            OpenDialogStarts << StartFolder;
            const std::optional<QString> one = take(OpenAnswers);
            if (!one) return std::nullopt;
            return QStringList{*one};
        }
        OpenDialogFilters << Filter;
        OpenDialogStarts << StartFolder;
        const QStringList many = OpenManyAnswers.front();
        OpenManyAnswers.pop_front();
        if (many.isEmpty()) return std::nullopt;
        return std::make_optional(many);
    }
    std::optional<QString> SaveFileDialog(QWidget*, const QString& FileName) override {
        SaveDialogPresets << FileName;
        return take(SaveAnswers);
    }
    std::optional<QString> BrowseForFolder(QWidget*, const QString& Title,
                                           const QString& StartFolder) override {
        FolderPickerTitles << Title;
        FolderPickerStarts << StartFolder;
        return take(FolderAnswers);
    }

    Qt::MouseButtons MouseButtons() override { return HeldButtons; }
    Qt::DropAction StartDrag(QWidget*, QMimeData* Data) override {
        const std::unique_ptr<QMimeData> owned(Data);
        DraggedUrls << Data->urls();
        DraggedFormats << Data->formats();
        if (OnDrag) OnDrag(Data);
        return DropAnswer;
    }

  private:
    QStringList taken_; // the documents OpenDocument said a program took
    static std::optional<QString> take(std::deque<std::optional<QString>>& answers) {
        std::optional<QString> answer;
        if (!answers.empty()) {
            if (answers.front().has_value()) answer.emplace(*answers.front());
            answers.pop_front();
        }
        return answer;
    }
};
