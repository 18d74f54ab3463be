// Start-up: the application, then the main window and the two dialogs, then
// the message loop until the main window closes or "Exit" ends it.
#include <QApplication>

#include "About.h"
#include "Artwork.h"
#include "ExtractForm.h"
#include "Unit1.h"
#include "platform/QtPlatform.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pelkran"));
    QApplication::setApplicationDisplayName(QStringLiteral("Pelkran"));
    QApplication::setDesktopFileName(QStringLiteral("pelkran"));
    QApplication::setWindowIcon(ProgramIcon());

    TQtPlatform platform;
    TMainForm MainForm(platform);
    auto* ExtractFrm = new TExtractFrm(platform, &MainForm);
    auto* AboutFrm = new TAboutFrm(platform, &MainForm);
    MainForm.SetDialogs(ExtractFrm, AboutFrm);
    MainForm.show();
    return QApplication::exec();
}
