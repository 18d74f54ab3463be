// SPDX-License-Identifier: GPL-3.0-or-later
#include "JobDialog.h"

#include <algorithm>
#include <optional>
#include <utility>

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "Artwork.h"
#include "BackgroundWork.h"
#include "CoreText.h"
#include "ExtractOne.h"
#include "ShowErrors.h"
#include "Platform.h"

namespace {

// Runs a derived dialog's job on a worker and brings what it reports back to the thread that owns
// the widgets. runJob starts the work; from there showOnOwner and askAboutExisting hand closures
// to the owner through work_, or call them directly when work_ is null. The Stop button, a close
// and a Stop answer all just set stopRequested, which the work has to poll. done puts a close off
// while running_ is set, so running_ has to be false before finishRun carries that close out.
// sayHowRunEnded comes before finishRun, which clears the stopRequested it reads.
QPushButton* MakeButton(const QString& Caption, QWidget* Parent) {
    auto* button = new QPushButton(Caption, Parent);
    // As in the dialog's design: Enter presses no button.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

// The closing box lists this many failures in its details at most.
constexpr std::size_t kListedErrors = 500;

} // namespace

void TJobDialog::TFailures::Add(std::string Line) {
    // The first 500 lines are kept and later ones only counted, which bounds the memory and the
    // box. 503 failures leave 500 lines and Unlisted at 3; the true total is the sum of both.
    if (Lines.size() < kListedErrors)
        Lines.push_back(std::move(Line));
    else
        ++Unlisted;
}

void TJobDialog::TFailures::Clear() {
    Lines.clear();
    Unlisted = 0;
}

TJobDialog::TJobDialog(TPlatform& Platform, QWidget* Owner, const QString& Name)
    : QDialog(Owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      platform_(Platform) {
    setObjectName(Name);
    setFont(FormFont(11));
    jobLabel = new QLabel(this);
    outputFolderLabel = new QLabel(QStringLiteral("Output folder"), this);
    outputFolderEdit = new QLineEdit(this);
    browseButton = MakeButton(QStringLiteral("Browse"), this);
    currentFileLabel = new QLabel(this);
    progressBar = new QProgressBar(this);
    progressBar->setTextVisible(false);
    progressBar->setRange(0, 100);
    counterLabel = new QLabel(this);
    extractButton = MakeButton(QStringLiteral("Extract"), this);
    stopButton = MakeButton(QStringLiteral("Stop"), this);
    closeButton = MakeButton(QStringLiteral("Close"), this);
    toPngBox = new QCheckBox(QStringLiteral("Textures as &PNG"), this);
    toPngBox->setToolTip(
        QStringLiteral("Writes .dds textures as PNG: the largest mip, a cube map as its cross"));
    toWavBox = new QCheckBox(QStringLiteral("Sounds as &WAV"), this);
    toWavBox->setToolTip(QStringLiteral("Writes .xwm and .fuz sounds as WAV"));
    splitFuzBox = new QCheckBox(QStringLiteral("Split .&fuz"), this);
    splitFuzBox->setToolTip(
        QStringLiteral("Writes .fuz as its .xwm (or, with WAV, .wav) and .lip parts"));
    // A child widget appears with its parent unless it was hidden explicitly, so the boxes stay
    // out of sight until placeControls wants them.
    for (QCheckBox* box : {toPngBox, toWavBox, splitFuzBox})
        box->hide();
    setTabOrder(outputFolderEdit, browseButton);
    setTabOrder(browseButton, extractButton);
    setTabOrder(extractButton, closeButton);
    connect(stopButton, &QPushButton::clicked, this, &TJobDialog::requestStop);
    // reject ends in the virtual done, so Close, Escape and the title bar's close box all meet the
    // override below and its check for a run.
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
}

TConvertOptions TJobDialog::conversions() const {
    // The values are positional: their order has to match the fields of TConvertOptions.
    return {toPngBox->isChecked(), toWavBox->isChecked(), splitFuzBox->isChecked()};
}

void TJobDialog::setConversions(const TConvertOptions& Options) {
    toPngBox->setChecked(Options.ToPng);
    toWavBox->setChecked(Options.ToWav);
    splitFuzBox->setChecked(Options.SplitFuz);
}

void TJobDialog::placeControls(bool WithOutputFolder, bool Running, bool WithConversions) {
    // Check boxes need the output folder row, so a shift of 48 and a below of 24 never occur
    // together. That is why the boxes' row at 142 needs no shift.
    const bool boxes = WithOutputFolder && WithConversions;
    // 48 is the way from the current file's row (83) up to the output folder's label (35), whose
    // place it takes. The height is 173 with the folder, 125 without it and 197 with the check
    // boxes, where the buttons start at 164, just under the boxes' end at 162.
    const int shift = WithOutputFolder ? 0 : 48;
    // The buttons move down below the check boxes' row.
    const int below = boxes ? 24 : 0;
    setFixedSize(428, 173 - shift + below);
    toPngBox->setGeometry(8, 142, 130, 20);
    toWavBox->setGeometry(146, 142, 130, 20);
    splitFuzBox->setGeometry(284, 142, 136, 20);
    for (QCheckBox* box : {toPngBox, toWavBox, splitFuzBox}) {
        box->setVisible(boxes);
        box->setEnabled(!Running);
    }
    jobLabel->setGeometry(8, 8, 412, 14);
    outputFolderLabel->move(8, 35);
    outputFolderLabel->adjustSize();
    outputFolderEdit->setGeometry(8, 51, 331, 21);
    browseButton->setGeometry(345, 49, 75, 25);
    for (QWidget* w :
         {static_cast<QWidget*>(outputFolderLabel), static_cast<QWidget*>(outputFolderEdit),
          static_cast<QWidget*>(browseButton)})
        w->setVisible(WithOutputFolder);
    currentFileLabel->setGeometry(8, 83 - shift, 412, 14);
    progressBar->setGeometry(8, 97 - shift, 412, 25);
    counterLabel->setGeometry(8, 125 - shift, 412, 14);
    extractButton->setGeometry(176, 140 - shift + below, 75, 25);
    // Stop shares its rectangle with Extract or with Close. The visibility conditions below are
    // exact opposites, so two buttons are never shown on one spot.
    stopButton->setGeometry(WithOutputFolder ? 176 : 345, 140 - shift + below, 75, 25);
    closeButton->setGeometry(345, 140 - shift + below, 75, 25);
    extractButton->setVisible(WithOutputFolder && !Running);
    closeButton->setVisible(WithOutputFolder && !Running);
    stopButton->setVisible(Running || !WithOutputFolder);
}

void TJobDialog::showJobText(const QString& Text) {
    jobText_ = Text;
    // The text is cut to the label's present width, so placeControls has to have sized the label
    // first. jobText_ keeps the whole text.
    jobLabel->setText(
        jobLabel->fontMetrics().elidedText(jobText_, Qt::ElideMiddle, jobLabel->width()));
    jobLabel->setToolTip(jobText_);
}

void TJobDialog::pickOutputFolder(const QString& Title) {
    // The remembered folder may have been removed since, so it is checked again each time.
    const QString start = !lastFolderUsed_.isEmpty() && QFileInfo(lastFolderUsed_).isDir()
                              ? lastFolderUsed_
                              : QDir::homePath();
    if (std::optional<QString> folder = platform_.BrowseForFolder(this, Title, start)) {
        outputFolderEdit->setText(*folder);
        lastFolderUsed_ = *folder;
    }
}

void TJobDialog::showExtracted(std::uint64_t Written, std::uint64_t Total, std::uint64_t Skipped,
                               std::uint64_t Failed, const std::string& Current,
                               TFileOutcome Outcome) {
    // With 7 written of 10, 2 skipped and 1 failed this reads "Extracted 7 of 10 files, 2 skipped,
    // 1 failed"; the parts that are zero are left out.
    QString counter = QStringLiteral("Extracted ") + QString::number(Written) +
                      QStringLiteral(" of ") + QString::number(Total) + QStringLiteral(" files");
    if (Skipped > 0)
        counter += QStringLiteral(", ") + QString::number(Skipped) + QStringLiteral(" skipped");
    if (Failed > 0)
        counter += QStringLiteral(", ") + QString::number(Failed) + QStringLiteral(" failed");
    counterLabel->setText(counter);
    // An empty name leaves the file shown last in place.
    if (!Current.empty())
        currentFileLabel->setText(
            QStringLiteral("File ") + QuotedName(Current) +
            (Outcome == TFileOutcome::Failed    ? QStringLiteral(" not extracted")
             : Outcome == TFileOutcome::Skipped ? QStringLiteral(" skipped")
                                                : QStringLiteral(" extracted")));
    // Skipped and failed files move the bar too, so it can fill although not every file was
    // written. The cap at INT32_MAX keeps the cast to int in range. QProgressBar ignores a value
    // outside its range, so a run whose total is not 100 has to set the range beforehand.
    progressBar->setValue(
        static_cast<int>(std::min<std::uint64_t>({Written + Skipped + Failed, Total, INT32_MAX})));
}

TExisting TJobDialog::askAboutExisting(const std::string& Display) {
    if (existingForAll_) return *existingForAll_;
    // A run given up (the program is ending) asks nothing and stops.
    TReplaceAnswer answer = TReplaceAnswer::Stop;
    // The closure writes to this frame's answer by reference, which relies on the run waiting here
    // until the owner is done with it.
    const std::function<void()> ask = [&] {
        answer = platform_.AskReplace({QStringLiteral("File ") + QuotedName(Display) +
                                           QStringLiteral(" is there already.\nReplace it?"),
                                       TMessageIcon::Warning,
                                       {}});
    };
    if (work_)
        work_->OnOwner(ask);
    else
        ask();
    switch (answer) {
    case TReplaceAnswer::Replace:
        return TExisting::Replace;
    case TReplaceAnswer::Skip:
        return TExisting::Skip;
    case TReplaceAnswer::ReplaceAll:
        existingForAll_ = TExisting::Replace;
        return TExisting::Replace;
    case TReplaceAnswer::SkipAll:
        existingForAll_ = TExisting::Skip;
        return TExisting::Skip;
    case TReplaceAnswer::Stop:
        break;
    }
    // The returned Stop settles this file; the flag ends the rest of the run and makes
    // sayHowRunEnded report it as canceled.
    stopRequested = true;
    return TExisting::Stop;
}

void TJobDialog::reportProgress(std::uint32_t& LastTick, bool Force) {
    // The unsigned difference stays right when the tick counter wraps: from 4294967290 to 10 it
    // gives 16, so nothing is shown. Exactly 30 is still too soon, 31 is not.
    if (!Force && static_cast<std::uint32_t>(platform_.GetTickCount() - LastTick) <= 30) return;
    showOnOwner(LastTick);
}

void TJobDialog::showOnOwner(std::uint32_t& LastTick) {
    // The run waits while the dialog shows where it is; a Stop clicked
    // meanwhile ends it after this file.
    const std::function<void()> show = [&] {
        // The display changes first so that the messages handled next can paint it. The time is
        // taken last, so slow painting does not use up the pause before the next display.
        showProgress();
        platform_.ProcessMessages();
        LastTick = platform_.GetTickCount();
    };
    if (work_)
        work_->OnOwner(show);
    else
        show();
}

void TJobDialog::runJob(const std::function<void()>& Work, const std::function<void()>& Idle,
                        const std::function<void()>& Outcome) {
    ShowingErrors(platform_, [&] {
        {
            // The destructor runs Idle on a normal end and also while an exception unwinds. The
            // inner block ends before Outcome, which therefore finds the dialog idle; an exception
            // leaving RunTracked skips Outcome and goes on to ShowingErrors.
            struct TIdle {
                const std::function<void()>& idle;
                ~TIdle() { idle(); }
            } idle{Idle};
            RunTracked(work_, Work);
        }
        Outcome();
    });
}

void TJobDialog::sayHowRunEnded(std::size_t Failed, std::size_t Total, bool Quiet) {
    // Counts the unlisted notes as well: 500 lines and 3 unlisted make "503 files could not be
    // converted and were written as they are."
    const std::size_t notes = notes_.Lines.size() + notes_.Unlisted;
    QString noted;
    for (const std::string& line : notes_.Lines)
        noted += FromCore(line) + u'\n';
    if (notes_.Unlisted > 0) noted += QStringLiteral("and %1 more\n").arg(notes_.Unlisted);
    const QString notesText =
        QStringLiteral("%1 could not be converted and %2 written as %3.")
            .arg(notes == 1 ? QStringLiteral("1 file")
                            : QString::number(notes) + QStringLiteral(" files"),
                 notes == 1 ? QStringLiteral("was") : QStringLiteral("were"),
                 notes == 1 ? QStringLiteral("it is") : QStringLiteral("they are"));
    // A stop outranks the rest: neither failures nor notes are told after it.
    if (stopRequested) {
        if (!Quiet) platform_.ShowMessage(QStringLiteral("Canceled"));
    } else if (Failed == 0) {
        if (notes > 0)
            platform_.ShowMessage(
                {QStringLiteral("Complete\n") + notesText, TMessageIcon::Information, noted});
        else if (!Quiet)
            platform_.ShowMessage(QStringLiteral("Complete"));
    } else {
        // Failures are shown even when Quiet, with the notes added to the same box so that the
        // user gets only one.
        TMessage message = FailuresMessage(Failed, Total, failures_.Lines, failures_.Unlisted);
        if (notes > 0) {
            message.Text += u'\n' + notesText;
            message.Details += QStringLiteral("\n") + noted;
        }
        platform_.ShowMessage(message);
    }
}

void TJobDialog::finishRun() {
    // Cleared so that the next run does not end at once.
    stopRequested = false;
    if (closeRequested_) {
        closeRequested_ = false;
        done(closeResult_);
    }
}

void TJobDialog::done(int Result) {
    // Only the wish is noted, and the dialog stays open because QDialog::done is not reached. Of
    // several closes during one run, the last result counts.
    if (running_) {
        stopRequested = true;
        closeRequested_ = true;
        closeResult_ = Result;
        return;
    }
    // Makes a start still waiting in the event queue do nothing.
    startPending_ = false;
    closing();
    QDialog::done(Result);
}

void TJobDialog::startOnceShown(std::function<void()> Start) {
    startPending_ = true;
    // A zero timer fires once control is back in the event loop. With this as its context, the
    // call is dropped if the dialog is destroyed first.
    QTimer::singleShot(0, this, [this, Start = std::move(Start)] {
        // The exchange takes the flag down as it reads it, so two queued timers start the job
        // once.
        if (!std::exchange(startPending_, false) || !isVisible()) return;
        Start();
    });
}
