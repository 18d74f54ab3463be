// SPDX-License-Identifier: GPL-3.0-or-later
#include "CommandLine.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace {

// Does not return, so the checks in ParseCommandLine need no else or return after calling it.
[[noreturn]] void Refuse(const QString& Message) {
    std::fprintf(stderr, "%s\n", qPrintable(Message));
    std::exit(2);
}

} // namespace

QString ExtractHere(const QString& Archive) {
    return QFileInfo(Archive).absolutePath();
}

// Only the last extension is cut: /d/Mod.v2.ba2 gives /d/Mod.v2.
QString ExtractIntoNamedFolder(const QString& Archive) {
    const QFileInfo info(Archive);
    QString name = info.completeBaseName();
    // ".bsa" leaves an empty name, "..bsa" leaves "." and "...bsa" leaves "..". Used as they are,
    // these would mean the archive's own folder or its parent instead of a new folder.
    if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral(".."))
        name = QStringLiteral("archive");
    return info.absolutePath() + u'/' + name;
}

TCommandLine ParseCommandLine(const QStringList& Arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Browse BSA and BA2 game-data archives and extract their files."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption extract(
        QStringLiteral("extract"),
        QStringLiteral("Extracts every file of ARCHIVE (a path or a file: URL) with the extraction "
                       "dialog's progress and Stop, without the main window, then ends: status 0 "
                       "when every file was written, 1 otherwise. Needs --to, --here or "
                       "--named-folder."),
        QStringLiteral("ARCHIVE"));
    const QCommandLineOption to(
        QStringLiteral("to"),
        QStringLiteral("With --extract: the folder to extract into (made when "
                       "missing), the archive's folders below it."),
        QStringLiteral("DIR"));
    const QCommandLineOption here(QStringLiteral("here"),
                                  QStringLiteral("With --extract: into the archive's own folder."));
    const QCommandLineOption named(
        QStringLiteral("named-folder"),
        QStringLiteral("With --extract: into a folder beside the archive named as it is without "
                       "its extension."));
    parser.addOptions({extract, to, here, named});
    parser.addPositionalArgument(
        QStringLiteral("ARCHIVE"),
        QStringLiteral("The archives to open, each a root of the tree: a path or a file: URL."),
        QStringLiteral("[ARCHIVE...]"));
    // Ends the program itself for --help, --version and unknown options, so the code below sees
    // only known ones.
    parser.process(Arguments);
    TCommandLine line;
    const QStringList positional = parser.positionalArguments();
    // Counts the kinds of target given: --to with --here makes 2 and is refused below, while --to
    // given twice still counts as 1.
    const int targets = int(parser.isSet(to)) + int(parser.isSet(here)) + int(parser.isSet(named));
    if (parser.isSet(extract)) {
        if (!positional.isEmpty())
            Refuse(QStringLiteral("--extract takes its archive as its value, no other."));
        if (targets != 1)
            Refuse(QStringLiteral("--extract needs one of --to DIR, --here and --named-folder."));
        // Made absolute first, because --here and --named-folder derive their folder from it.
        line.ExtractArchive = ArchivePathFromArgument(parser.value(extract));
        // Exactly one target is set by now, so the last branch means --named-folder. DIR is taken
        // as a plain path; unlike ARCHIVE, a file: URL is not decoded.
        line.ExtractTo = parser.isSet(to)     ? QDir::current().absoluteFilePath(parser.value(to))
                         : parser.isSet(here) ? ExtractHere(line.ExtractArchive)
                                              : ExtractIntoNamedFolder(line.ExtractArchive);
        return line;
    }
    if (targets > 0) Refuse(QStringLiteral("--to, --here and --named-folder go with --extract."));
    for (const QString& argument : positional)
        line.Archives << ArchivePathFromArgument(argument);
    // front() must not be called on an empty list; Archive then stays empty.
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
    // Also reached by a file: argument that is no valid URL, which is then read as a file name. An
    // absolute path comes back unchanged.
    return QDir::current().absoluteFilePath(Argument);
}
