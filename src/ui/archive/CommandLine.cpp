#include "CommandLine.h"

#include <QCommandLineParser>
#include <QDir>
#include <QUrl>

TCommandLine ParseCommandLine(const QStringList& Arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Browse BSA and BA2 game-data archives and extract their files."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(
        QStringLiteral("ARCHIVE"),
        QStringLiteral("The archives to open, each a root of the tree: a path or a file: URL."),
        QStringLiteral("[ARCHIVE...]"));
    parser.process(Arguments);
    TCommandLine line;
    const QStringList positional = parser.positionalArguments();
    for (const QString& argument : positional)
        line.Archives << ArchivePathFromArgument(argument);
    if (!line.Archives.isEmpty()) line.Archive = line.Archives.front();
    return line;
}

QString ArchivePathFromArgument(const QString& Argument) {
    if (Argument.startsWith(QStringLiteral("file:"), Qt::CaseInsensitive)) {
        QUrl url(Argument);
        // file://localhost/x is the same file as file:///x.
        if (url.host().compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
            url.setHost(QString());
        if (url.isValid() && url.isLocalFile()) return url.toLocalFile();
    }
    return QDir::current().absoluteFilePath(Argument);
}
