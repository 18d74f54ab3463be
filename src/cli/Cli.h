// SPDX-License-Identifier: GPL-3.0-or-later
// What every pelkran-cli command shares: the exit statuses, messages on
// standard error, names made printable, and buffered standard output.
//
// A command is a TCommand: its synopsis and help, for the whole usage text
// and for its own --help, and the function that runs it. Adding one means a new <Name>Command.cpp defining
// its TCommand and one line in the table of main.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "NameEncoding.h"
#include "Text.h"

namespace cli {

enum Exit { kOk = 0, kSomeFailed = 1, kUnusable = 2 };

struct TCommand {
    const char* Name;
    // Lines of the usage synopsis and of the explanation below it, each
    // ending in a newline.
    const char* Synopsis;
    const char* Help;
    // Runs the command on the arguments after its name; returns the exit
    // status.
    int (*Run)(const std::vector<std::string>& Args);
};

// The code page of the archives' names, from --encoding.
extern TNameEncoding gEncoding;
// Takes "--encoding ENC" (or "--encoding=ENC") out of the arguments,
// wherever it stands before a "--", as the other options are read; false
// after saying what is wrong (also when it is given twice).
bool TakeEncoding(std::vector<std::string>& Args);

// "pelkran-cli: <msg>" on standard error, any control character in it
// spelled out as \xHH (names from archives and folders end up in messages).
void Error(const std::string& msg);

// Prints the usage text on standard error; returns kUnusable.
int Usage();


// Writes to standard output, remembering why when it fails.
void WriteOut(std::string_view text);
// Flushes standard output; false after saying "write error" with the reason
// when any write to it failed (a full disk, a closed pipe...).
bool FinishOutput();

// Standard output, written in large pieces.
class TStdout {
  public:
    std::string& Text() { return out_; }
    TStdout& operator<<(std::string_view s) {
        out_ += s;
        return *this;
    }
    TStdout& operator<<(char c) {
        out_ += c;
        return *this;
    }
    void Number(std::int64_t v);
    void Printable(std::string_view name) { AppendPrintable(out_, name); }
    // Writes what is buffered once enough has gathered.
    void Step() {
        if (out_.size() > (1 << 16)) flush();
    }
    // Writes the rest; false when any write failed.
    bool Finish();

  private:
    void flush();
    std::string out_;
};

} // namespace cli
