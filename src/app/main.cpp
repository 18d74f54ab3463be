// Start-up: the application, then the main window and the two dialogs, then
// the message loop until the main window closes or "Exit" ends it.
#include <QApplication>

#include "AboutDialog.h"
#include "Artwork.h"
#include "ExtractDialog.h"
#include "MainWindow.h"
#include "platform/QtPlatform.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pelkran"));
    QApplication::setApplicationDisplayName(QStringLiteral("Pelkran"));
    QApplication::setDesktopFileName(QStringLiteral("pelkran"));
    QApplication::setWindowIcon(ProgramIcon());

    TQtPlatform platform;
    MainWindow mainWindow(platform);
    auto* extractDialog = new ExtractDialog(platform, &mainWindow);
    auto* aboutDialog = new AboutDialog(platform, &mainWindow);
    mainWindow.setDialogs(extractDialog, aboutDialog);
    mainWindow.show();
    return QApplication::exec();
}
