// What the window program takes on its command line: the archives to open,
// each given as a path or a file: URL (as file managers pass it), plus
// --help and --version.
#pragma once

#include <QString>
#include <QStringList>

struct TCommandLine {
    QString Archive;      // the first of Archives; empty when none was given
    QStringList Archives; // in the order given
};

// Reads Arguments (the program's name first). --help and --version print
// their answer on standard output and end the program, as does an unknown
// option with its message on standard error.
TCommandLine ParseCommandLine(const QStringList& Arguments);

// The local path an ARCHIVE argument names: a file: URL is decoded, anything
// else is taken as a path, relative to the current folder.
QString ArchivePathFromArgument(const QString& Argument);
