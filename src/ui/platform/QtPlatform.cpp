/*
 * Hands message boxes, dialogs, ticks and desktop requests to Qt, blocking while a dialog is up
 * and turning the empty name of a cancelled picker into nullopt.
 */
#include "QtPlatform.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QStandardPaths>
#include <QUrl>

TQtPlatform::TQtPlatform() { clock_.start(); }

void TQtPlatform::ShowMessage(const QString& Text) {
    QMessageBox box(QMessageBox::NoIcon, QGuiApplication::applicationDisplayName(), Text,
                    QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

// Milliseconds since construction, cut to 32 bits, so the count wraps to 0 after about 49.7 days.
// Unsigned subtraction still gives the right gap: from 0xFFFFFFF0 to 0x10 is 32 ms.
std::uint32_t TQtPlatform::GetTickCount() {
    return static_cast<std::uint32_t>(clock_.elapsed());
}

// Handlers run before this returns, so a caller can be entered again from its own events.
void TQtPlatform::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

int TQtPlatform::ShowModal(QDialog* Dialog) { return Dialog->exec(); }

void TQtPlatform::Terminate() { QCoreApplication::quit(); }

void TQtPlatform::OpenDocument(const QString& FileName) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(FileName));
}

void TQtPlatform::OpenUrl(const QString& Address) { QDesktopServices::openUrl(QUrl(Address)); }

std::optional<QString> TQtPlatform::OpenFileDialog(QWidget* Owner, const QString& Filter) {
    QString name = QFileDialog::getOpenFileName(Owner, QString(), QString(), Filter);
    if (name.isEmpty()) return std::nullopt;
    return name;
}

std::optional<QString> TQtPlatform::SaveFileDialog(QWidget* Owner, const QString& FileName) {
    // An existing file's name comes back without a question, so whether to replace it is left to
    // the caller.
    QString name = QFileDialog::getSaveFileName(Owner, QString(), FileName, QString(), nullptr,
                                                QFileDialog::DontConfirmOverwrite);
    if (name.isEmpty()) return std::nullopt;
    return name;
}

std::optional<QString> TQtPlatform::BrowseForFolder(QWidget* Owner, const QString& Title) {
    QString start = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    QString dir = QFileDialog::getExistingDirectory(Owner, Title, start,
                                                    QFileDialog::ShowDirsOnly);
    if (dir.isEmpty()) return std::nullopt;
    return dir;
}
