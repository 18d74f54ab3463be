// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up: the application and its command line, then the main window (as
// the settings left it) and the two dialogs, then the message loop until the
// main window closes or "Exit" ends it. An archive named on the command line
// opens once the window is up. With --extract, only the extraction dialog
// comes: it extracts the archive and the program ends with its outcome.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "AboutDialog.h"
#include "Artwork.h"
#include "BackgroundWork.h"
#include "CommandLine.h"
#include "CoreText.h"
#include "ExtractDialog.h"
#include "FreedMemory.h"
#include "MainWindow.h"
#include "QtPlatform.h"
#include "Settings.h"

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

// --extract: the archive's files below the folder, in the extraction
// dialog (progress, Stop, the replace question, the failures); 0 when
// every file was written or left as answered, else 1.
int ExtractFromCommandLine(TPlatform& Platform, const TCommandLine& Line) {
    TBSA archive;
    if (const std::string error =
            archive.Load(QFile::encodeName(Line.ExtractArchive).toStdString());
        !error.empty()) {
        std::fprintf(stderr, "pelkran: %s\n", error.c_str());
        Platform.ShowMessage({FromCore(error), TMessageIcon::Error, {}});
        return 1;
    }
    if (!QDir().mkpath(Line.ExtractTo)) {
        const QString error = QStringLiteral("Can't create folder ") + QuotedName(Line.ExtractTo);
        std::fprintf(stderr, "pelkran: %s\n", qPrintable(error));
        Platform.ShowMessage({error, TMessageIcon::Error, {}});
        return 1;
    }
    ExtractDialog dialog(Platform, nullptr);
    dialog.setFolders(archive.getFolders(),
                      QStringLiteral("Archive: ") + QFileInfo(Line.ExtractArchive).fileName());
    dialog.extractOnShow(Line.ExtractTo);
    dialog.exec();
    return dialog.succeeded() ? 0 : 1;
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
    if (!commandLine.ExtractArchive.isEmpty()) return ExtractFromCommandLine(platform, commandLine);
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
