/*
 * Turns the program's arguments into a TCommandLine with at most one archive path.
 * QCommandLineParser deals with the options first, and the single positional argument left then
 * goes through ArchivePathFromArgument.
 */
#include "CommandLine.h"

#include <cstdio>
#include <cstdlib>

#include <QCommandLineParser>
#include <QDir>
#include <QUrl>

TCommandLine ParseCommandLine(const QStringList& Arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Browse BSA and BA2 game-data archives and extract their files."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("ARCHIVE"),
                                 QStringLiteral("The archive to open: a path or a file: URL."),
                                 QStringLiteral("[ARCHIVE]"));
    parser.process(Arguments);
    TCommandLine line;
    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1) {
        // One window shows one archive: more names are a mistake worth saying.
        std::fprintf(stderr, "%s\n",
                     qPrintable(QStringLiteral("Only one archive can be opened at a time.")));
        std::exit(2);
    }
    // With no argument, Archive keeps its empty default.
    if (!positional.isEmpty()) line.Archive = ArchivePathFromArgument(positional.front());
    return line;
}

QString ArchivePathFromArgument(const QString& Argument) {
    if (Argument.startsWith(QStringLiteral("file:"), Qt::CaseInsensitive)) {
        // The host is cleared because toLocalFile would otherwise turn it into a network path,
        // //localhost/x instead of /x.
        QUrl url(Argument);
        // file://localhost/x is the same file as file:///x.
        if (url.host().compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
            url.setHost(QString());
        if (url.isValid() && url.isLocalFile()) return url.toLocalFile();
    }
    // Also reached by a file: argument that is no valid local URL. An absolute path stays as it
    // is; "a.bsa" given in /data becomes /data/a.bsa.
    return QDir::current().absoluteFilePath(Argument);
}
