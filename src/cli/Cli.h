// What every pelkran-cli command shares: the exit statuses, messages on
// standard error, names made printable, and buffered standard output.
//
// A command is a TCommand: its synopsis and help for the usage text and the
// function that runs it. Adding one means a new <Name>Command.cpp defining
// its TCommand and one line in the table of main.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "NameEncoding.h"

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
// Takes "--encoding ENC" out of the arguments, wherever it stands; false
// after saying what is wrong.
bool TakeEncoding(std::vector<std::string>& Args);

// "pelkran-cli: <msg>" on standard error.
void Error(const std::string& msg);

// Prints the usage text on standard error; returns kUnusable.
int Usage();

// Appends a name with its control characters spelled out, so that every
// entry stays on one line and nothing reaches the terminal raw.
void AppendPrintable(std::string& out, std::string_view name);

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
    bool ok_ = true;
};

} // namespace cli
