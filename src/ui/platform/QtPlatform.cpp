// SPDX-License-Identifier: GPL-3.0-or-later
#include "QtPlatform.h"

#include <algorithm>

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDrag>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGridLayout>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMimeDatabase>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>
#include <QStandardPaths>
#include <QUrl>

#include "MessageText.h"

namespace {

// Carries out the program's desktop requests with Qt's own dialogs, event loop and desktop
// services. The message boxes share one path: BoxIcon picks the icon, fillBox fits the text and
// width, and the button pressed is translated into the interface's answer types. The pickers turn
// Qt's empty result into nullopt, so callers see a cancel as no value. Opening a document first
// asks whether a program exists for its type. Boxes, pickers, menus and drags block their caller
// while events keep being handled.
QMessageBox::Icon BoxIcon(TMessageIcon Icon) {
    switch (Icon) {
    case TMessageIcon::Information:
        return QMessageBox::Information;
    case TMessageIcon::Warning:
        return QMessageBox::Warning;
    case TMessageIcon::Error:
        return QMessageBox::Critical;
    case TMessageIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

// Whether the desktop names a program for the file's type, or for a type it
// derives from (a shell script is also text). Asked of xdg-mime where there
// is one; elsewhere the desktop's own answer to the open request counts.
bool DesktopHasProgramFor(const QString& FileName) {
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (xdgMime.isEmpty()) return true;
    const QMimeType type = QMimeDatabase().mimeTypeForFile(FileName);
    QStringList types{type.name()};
    // The file's own type is asked about first, then its ancestors, so a shell script with no
    // program of its own can still be matched through plain text.
    types += type.allAncestors();
    for (const QString& name : types) {
        QProcess query;
        query.start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"), name});
        // Blocks the caller for up to three seconds per type. A failed start also lands here, not
        // just a timeout.
        if (!query.waitForFinished(3000)) {
            query.kill();
            // Gives the killed process a moment to end, since QProcess warns when destroyed while
            // its process still runs.
            query.waitForFinished(1000);
            return true; // no answer: let the desktop try
        }
        // xdg-mime prints the default program's desktop entry, or nothing when there is none;
        // trimming keeps a bare newline from counting as an answer.
        if (!query.readAllStandardOutput().trimmed().isEmpty()) return true;
    }
    return false;
}

} // namespace

TQtPlatform::TQtPlatform() {
    // elapsed() is undefined on a timer that was never started, so this has to precede any
    // GetTickCount.
    clock_.start();
}

void TQtPlatform::ShowMessage(const TMessage& Message) {
    showBox(Message, QMessageBox::Ok);
}

bool TQtPlatform::AskYesNo(const TMessage& Question) {
    // Escape or closing the box counts as No, which Qt takes as the escape button here.
    return showBox(Question, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

TReplaceAnswer TQtPlatform::AskReplace(const TMessage& Question) {
    QWidget* owner = QApplication::activeWindow();
    QMessageBox box(BoxIcon(Question.Icon), QGuiApplication::applicationDisplayName(), QString(),
                    QMessageBox::NoButton, owner);
    // The order matters: the first entry becomes the default button and the last the one Escape
    // presses.
    const std::pair<const char*, TReplaceAnswer> buttons[] = {
        {"Replace", TReplaceAnswer::Replace},
        {"Skip", TReplaceAnswer::Skip},
        {"Replace all", TReplaceAnswer::ReplaceAll},
        {"Skip all", TReplaceAnswer::SkipAll},
        {"Stop", TReplaceAnswer::Stop},
    };
    QList<std::pair<QAbstractButton*, TReplaceAnswer>> made;
    for (const auto& [caption, answer] : buttons)
        made.append({box.addButton(QString::fromLatin1(caption), answer == TReplaceAnswer::Stop
                                                                     ? QMessageBox::RejectRole
                                                                     : QMessageBox::AcceptRole),
                     answer});
    box.setDefaultButton(qobject_cast<QPushButton*>(made.front().first));
    box.setEscapeButton(made.back().first);
    fillBox(box, Question, owner);
    box.exec();
    // exec's return value is opaque for buttons with custom captions, so the answer is found by
    // comparing button pointers.
    for (const auto& [button, answer] : made)
        if (box.clickedButton() == button) return answer;
    return TReplaceAnswer::Stop;
}

TSaveAnswer TQtPlatform::AskSaveChanges(const TMessage& Question) {
    switch (showBox(Question, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel)) {
    case QMessageBox::Save: return TSaveAnswer::Save;
    case QMessageBox::Discard: return TSaveAnswer::Discard;
    // Cancel and a closed box both end up here, so unsaved changes are discarded only on an
    // explicit choice.
    default: return TSaveAnswer::Cancel;
    }
}

int TQtPlatform::showBox(const TMessage& Message, QMessageBox::StandardButtons Buttons) {
    QWidget* owner = QApplication::activeWindow();
    QMessageBox box(BoxIcon(Message.Icon), QGuiApplication::applicationDisplayName(), QString(),
                    Buttons, owner);
    fillBox(box, Message, owner);
    return box.exec();
}

void TQtPlatform::fillBox(QMessageBox& box, const TMessage& Message, QWidget* owner) {
    // The box grows to half the screen (500 px at most) before it wraps;
    // its text, beside the icon, keeps narrower than that so that no name
    // is broken, and to a dozen lines. The whole text is in the details
    // when it had to be shortened.
    QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    const int screenWidth = screen ? screen->availableGeometry().width() : 1024;
    // A 1920 px screen gives min(960, 500) - 120 = 380; an 800 px one gives 400 - 120 = 280; at
    // 600 px the result of 180 is raised to 200.
    const int textWidth = std::clamp(std::min(screenWidth / 2, 500) - 120, 200, 380);
    const TFittedMessage fitted =
        FitMessage(Message.Text, Message.Details, box.fontMetrics(), textWidth, 12);
    // Otherwise Qt guesses the format, and a file name containing tags could be rendered as
    // markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(fitted.Text);
    // Setting details adds a button to unfold them, so a box without any is left alone.
    if (!fitted.Details.isEmpty()) box.setDetailedText(fitted.Details);
    // Wide enough for its title beside the window manager's buttons.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        // QMessageBox takes its size from its layout, so a spacer of no height across a new last
        // row sets the minimum width. A 200 px title asks for 360; a 50 px one comes to 210 and
        // gets 260.
        const int titleWidth = box.fontMetrics().horizontalAdvance(box.windowTitle()) + 160;
        grid->addItem(new QSpacerItem(std::max(titleWidth, 260), 0, QSizePolicy::Minimum,
                                      QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
}

Qt::MouseButtons TQtPlatform::MouseButtons() {
    return QGuiApplication::mouseButtons();
}

std::uint32_t TQtPlatform::GetTickCount() {
    // The cast drops the high bits, so the count wraps after about 49.7 days. Unsigned subtraction
    // still gives the right interval across the wrap: from 4294967290 to 5 is 11 ms.
    return static_cast<std::uint32_t>(clock_.elapsed());
}

void TQtPlatform::ProcessMessages() {
    // User input is included, so slots may run, and call back into the caller's objects, before
    // this returns.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

int TQtPlatform::ShowModal(QDialog* Dialog) {
    return Dialog->exec();
}

void TQtPlatform::PopupMenu(QMenu* Menu, const QPoint& At) {
    Menu->exec(At);
}

void TQtPlatform::Terminate() {
    QCoreApplication::quit();
}

bool TQtPlatform::OpenDocument(const QString& FileName) {
    if (!DesktopHasProgramFor(FileName)) return false;
    // fromLocalFile escapes characters such as # and %, which would otherwise be read as parts of
    // a URL.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(FileName));
}

void TQtPlatform::OpenUrl(const QString& Address) {
    QDesktopServices::openUrl(QUrl(Address));
}

std::optional<QString> TQtPlatform::OpenFileDialog(QWidget* Owner, const QString& Filter,
                                                   const QString& StartFolder) {
    QString name = QFileDialog::getOpenFileName(Owner, QString(), StartFolder, Filter);
    if (name.isEmpty()) return std::nullopt;
    return name;
}

std::optional<QStringList> TQtPlatform::OpenFilesDialog(QWidget* Owner, const QString& Filter,
                                                        const QString& StartFolder) {
    QStringList names = QFileDialog::getOpenFileNames(Owner, QString(), StartFolder, Filter);
    if (names.isEmpty()) return std::nullopt;
    return names;
}

std::optional<QString> TQtPlatform::SaveFileDialog(QWidget* Owner, const QString& FileName) {
    // Qt's own overwrite question is switched off, so a caller that minds replacing a file has to
    // ask for itself.
    QString name = QFileDialog::getSaveFileName(Owner, QString(), FileName, QString(), nullptr,
                                                QFileDialog::DontConfirmOverwrite);
    if (name.isEmpty()) return std::nullopt;
    return name;
}

std::optional<QString> TQtPlatform::BrowseForFolder(QWidget* Owner, const QString& Title,
                                                    const QString& StartFolder) {
    QString dir =
        QFileDialog::getExistingDirectory(Owner, Title, StartFolder, QFileDialog::ShowDirsOnly);
    if (dir.isEmpty()) return std::nullopt;
    return dir;
}

Qt::DropAction TQtPlatform::StartDrag(QWidget* Source, QMimeData* Data) {
    // Qt deletes the drag, and the data with it, once it has ended.
    auto* drag = new QDrag(Source);
    drag->setMimeData(Data);
    // The first file's picture follows the pointer.
    const QList<QUrl> urls = Data->urls();
    if (!urls.isEmpty()) {
        const QIcon icon = QFileIconProvider().icon(QFileInfo(urls.front().toLocalFile()));
        drag->setPixmap(icon.pixmap(32, 32));
    }
    // Copy is the only action offered, so a target cannot ask for a move that would take the
    // source files away.
    return drag->exec(Qt::CopyAction, Qt::CopyAction);
}
