// Start-up: the application and its command line, then the main window (as
// the settings left it) and the two dialogs, then the message loop until the
// main window closes or "Exit" ends it. An archive named on the command line
// opens once the window is up.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <QApplication>

#include "AboutDialog.h"
#include "Artwork.h"
#include "BackgroundWork.h"
#include "CommandLine.h"
#include "ExtractDialog.h"
#include "FreedMemory.h"
#include "MainWindow.h"
#include "Settings.h"
#include "QtPlatform.h"

namespace {

bool AsksOnlyForText(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--") break;
        if (argument == "-h" || argument == "--help" || argument == "--help-all" ||
            argument == "-v" || argument == "--version")
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char* argv[]) {
    // The program runs long and opens and drops large indexes (a Data
    // folder's) on worker threads: what they free goes back to the system.
    LimitRetainedMemory();
    // Also where the settings live: ~/.config/Pelkran/Pelkran.ini on Linux.
    QApplication::setOrganizationName(QStringLiteral("Pelkran"));
    QApplication::setApplicationName(QStringLiteral("Pelkran"));
    QApplication::setApplicationVersion(QStringLiteral(PELKRAN_VERSION));
    // --help and --version answer without a window, so they work without a
    // display too; the parser ends the program after its answer.
    if (AsksOnlyForText(argc, argv)) {
        QCoreApplication textOnly(argc, argv);
        ParseCommandLine(QCoreApplication::arguments());
    }

    QApplication application(argc, argv);
    // The arguments without the options Qt took for itself (-platform ...).
    const TCommandLine commandLine = ParseCommandLine(QApplication::arguments());
    // No display name: the desktop would add it to every window title.
    QApplication::setDesktopFileName(QStringLiteral("org.example.pelkran.Pelkran"));
    QApplication::setWindowIcon(ProgramIcon());

    TQtPlatform platform;
    TWindowSettings settings;
    MainWindow mainWindow(platform, &settings);
    auto* extractDialog = new ExtractDialog(platform, &mainWindow);
    auto* aboutDialog = new AboutDialog(platform, &mainWindow);
    mainWindow.setDialogs(extractDialog, aboutDialog);
    mainWindow.show();
    if (!commandLine.Archives.isEmpty()) mainWindow.openArchivesWhenShown(commandLine.Archives);
    const int code = QApplication::exec();
    // An open abandoned by Exit may be waiting on a read that never
    // returns; it has nothing to write, so the program ends without it.
    if (TBackgroundWork::AbandonedRunning() > 0) {
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}
