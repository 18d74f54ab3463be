// SPDX-License-Identifier: GPL-3.0-or-later
// pelkran-cli: lists and extracts BSA and BA2 archives, and lists a game's
// Data folder merged, for scripts. This file holds the table of commands,
// the usage text built from it (all of it for --help, one command's for
// COMMAND --help and help COMMAND), and the handling of interruptions; each
// command lives in a file of its own (see Cli.h).
#include <csignal>
#include <cstdio>
#include <new>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "Cli.h"
#include "SafeOutput.h"

namespace cli {

extern const TCommand kListCommand, kExtractCommand, kInfoCommand, kDataCommand, kTextureCommand,
    kMeshCommand, kPackCommand, kVerifyCommand, kDiffCommand, kEditCommand;

namespace {

const TCommand* const kCommands[] = {&kListCommand,    &kExtractCommand, &kInfoCommand,
                                     &kDataCommand,    &kTextureCommand, &kMeshCommand,
                                     &kPackCommand,    &kVerifyCommand,  &kDiffCommand,
                                     &kEditCommand};

// pack reads no archive's names: its help leaves --encoding out.
bool ReadsNames(const TCommand& c) { return c.Name != std::string_view("pack"); }

const char* const kEncodingHelp =
    "--encoding  the code page of the archives' names: auto (the default:\n"
    "         UTF-8 when every name is valid UTF-8 and one is not ASCII, else\n"
    "         1252), 1250, 1251, 1252, 932, 936 or utf8.\n";

const char* const kOptions =
    "Options may come before or after the operands; '--' ends the options.\n"
    "An option that takes a value may be given once.\n";

const char* const kExitStatus =
    "Exit status: 0 all went well, 1 some files failed (data: an archive could\n"
    "not be read or a content not hashed; texture: ENTRY is not a texture or\n"
    "does not decode; mesh: ENTRY cannot be read as a mesh; edit: a change\n"
    "could not be made or the archive not be written, and nothing was), 2 the\n"
    "archive could not be loaded, DATA_DIR is not a Data folder (it holds no\n"
    "plugin and no archive), ENTRY is not in the\n"
    "archive, the arguments are wrong, DEST cannot be made or written to, or\n"
    "standard output could not be written ('write error'), 130 or 143\n"
    "interrupted by SIGINT or SIGTERM (files already written stay, no partial\n"
    "file is left).\n";

std::string UsageText() {
    std::string text = "Usage:\n";
    for (const TCommand* c : kCommands)
        text += c->Synopsis;
    text += "  pelkran-cli --help | --version\n";
    text += "  pelkran-cli help COMMAND   (or COMMAND --help: that command's usage alone)\n";
    text += "  (the commands on archives and data also take --encoding ENC)\n\n";
    for (const TCommand* c : kCommands)
        text += c->Help;
    return text + kEncodingHelp + "\n" + kOptions + "\n" + kExitStatus;
}

// One command's synopsis and explanation, from its TCommand alone.
std::string CommandHelp(const TCommand& c) {
    std::string text = std::string("Usage:\n") + c.Synopsis;
    if (ReadsNames(c)) text += "  (also takes --encoding ENC)\n";
    text += std::string("\n") + c.Help;
    if (ReadsNames(c)) text += kEncodingHelp;
    return text + "\n" + kOptions + "\n" + kExitStatus;
}

const TCommand* FindCommand(const std::string& name) {
    for (const TCommand* c : kCommands)
        if (name == c->Name) return c;
    return nullptr;
}

// "--help" or "-h" among a command's options (before any "--").
bool AsksForHelp(const std::vector<std::string>& args) {
    for (const std::string& a : args) {
        if (a == "--") return false;
        if (a == "--help" || a == "-h") return true;
    }
    return false;
}

// Ctrl-C or a termination request: remove what is being written (named
// temporary files, on file systems without unnamed ones) and leave.
extern "C" void OnInterrupt(int sig) {
    RemovePendingFiles();
    ::_exit(128 + sig);
}

void CatchInterrupts() {
    struct sigaction sa {};
    sa.sa_handler = OnInterrupt;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
}

int Run(const std::vector<std::string>& args) {
    if (args.empty()) return Usage();
    if (args[0] == "--help" || args[0] == "-h") {
        WriteOut(UsageText());
        return kOk;
    }
    if (args[0] == "--version") {
        WriteOut("pelkran-cli " PELKRAN_VERSION "\n");
        return kOk;
    }
    if (args[0] == "help") {
        if (args.size() == 1) {
            WriteOut(UsageText());
            return kOk;
        }
        const TCommand* c = args.size() == 2 ? FindCommand(args[1]) : nullptr;
        if (!c) {
            Error(args.size() == 2 ? "no command " + args[1] : "help takes one COMMAND");
            return Usage();
        }
        WriteOut(CommandHelp(*c));
        return kOk;
    }
    if (const TCommand* c = FindCommand(args[0])) {
        std::vector<std::string> rest(args.begin() + 1, args.end());
        if (AsksForHelp(rest)) {
            WriteOut(CommandHelp(*c));
            return kOk;
        }
        if (!TakeEncoding(rest)) return kUnusable;
        return c->Run(rest);
    }
    Error("wrong arguments");
    return Usage();
}

} // namespace

int Usage() {
    std::fputs(UsageText().c_str(), stderr);
    return kUnusable;
}

} // namespace cli

int main(int argc, char** argv) {
    cli::CatchInterrupts();
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        const int status = cli::Run(args);
        return cli::FinishOutput() ? status : cli::kUnusable;
    } catch (const std::bad_alloc&) {
        cli::Error("Out of memory"); // while loading, Load says so itself
        return cli::kUnusable;
    } catch (const std::exception& e) {
        cli::Error(e.what());
        return cli::kUnusable;
    }
}
