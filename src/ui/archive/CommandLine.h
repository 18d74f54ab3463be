// SPDX-License-Identifier: GPL-3.0-or-later
// What the window program takes on its command line: the archives to open,
// each given as a path or a file: URL (as file managers pass it), or one to
// extract (--extract ARCHIVE with --to DIR, --here or --named-folder: what
// the file managers' "Extract here" actions run), plus --help and
// --version.
#pragma once

#include <QString>
#include <QStringList>

struct TCommandLine {
    QString Archive;      // the first of Archives; empty when none was given
    QStringList Archives; // in the order given
    // --extract: the archive to extract and the folder to extract it into
    // (absolute); both empty when the window is to open as usual.
    QString ExtractArchive;
    QString ExtractTo;
};

// Reads Arguments (the program's name first). --help and --version print
// their answer on standard output and end the program, as does an unknown
// option or a wrong combination with its message on standard error
// (status 2).
TCommandLine ParseCommandLine(const QStringList& Arguments);

// The local path an ARCHIVE argument names: a file: URL is decoded, anything
// else is taken as a path, relative to the current folder.
QString ArchivePathFromArgument(const QString& Argument);

// Where --here and --named-folder extract Archive: its own folder, or the
// folder beside it named as it is without its extension ("archive" when
// that leaves nothing).
QString ExtractHere(const QString& Archive);
QString ExtractIntoNamedFolder(const QString& Archive);
