// Start-up: the application, then the main window and the two dialogs, then
// the message loop until the main window closes or "Exit" ends it.
#include <cstdio>
#include <cstdlib>

#include <QApplication>

#include "AboutDialog.h"
#include "Artwork.h"
#include "BackgroundWork.h"
#include "ExtractDialog.h"
#include "MainWindow.h"
#include "platform/QtPlatform.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pelkran"));
    // No display name: the desktop would add it to every window title.
    QApplication::setDesktopFileName(QStringLiteral("pelkran"));
    QApplication::setWindowIcon(ProgramIcon());

    TQtPlatform platform;
    MainWindow mainWindow(platform);
    auto* extractDialog = new ExtractDialog(platform, &mainWindow);
    auto* aboutDialog = new AboutDialog(platform, &mainWindow);
    mainWindow.setDialogs(extractDialog, aboutDialog);
    mainWindow.show();
    const int code = QApplication::exec();
    // An open abandoned by Exit may be waiting on a read that never
    // returns; it has nothing to write, so the program ends without it.
    if (TBackgroundWork::AbandonedRunning() > 0) {
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}
