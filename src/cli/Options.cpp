// SPDX-License-Identifier: GPL-3.0-or-later
#include "Options.h"

#include <algorithm>
#include <charconv>
#include <thread>

#include "Cli.h"
#include "Cpus.h"
#include "GameProfiles.h"

namespace cli {

// Sorts arguments into Flags, Values and Operands, in which options and operands may be mixed. It
// adds to out without clearing it, so callers pass a fresh one. On false the reason has already
// gone to Error.
bool ParseOptions(const std::vector<std::string>& args, const std::vector<TOptionRule>& rules,
                  TParsedArgs& out) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Everything after "--" is an operand, even when it starts with '-'.
        if (a == "--") {
            out.Operands.insert(out.Operands.end(), args.begin() + static_cast<long>(i) + 1,
                                args.end());
            return true;
        }
        // A lone "-" and an empty argument are operands too.
        if (a.size() < 2 || a[0] != '-') {
            out.Operands.push_back(a);
            continue;
        }
        // Only the first '=' splits, so "--match=a=b" gives the value "a=b". Without one, eq is
        // npos and substr takes the whole argument as the name.
        const std::size_t eq = a.find('=');
        const std::string name = a.substr(0, eq);
        const auto rule = std::find_if(rules.begin(), rules.end(),
                                       [&](const TOptionRule& s) { return name == s.Name; });
        // A flag written with a value, such as "--hash=1", is refused like an unknown name.
        if (rule == rules.end() || (!rule->TakesValue && eq != std::string::npos)) {
            Error("unknown option " + a);
            return false;
        }
        if (!rule->TakesValue) {
            out.Flags.insert(name);
            continue;
        }
        if (eq == std::string::npos && i + 1 == args.size()) {
            Error(name + " needs a value");
            return false;
        }
        // Taking the next argument moves i past it, so it is not parsed again. It is taken even if
        // it starts with '-': "--to --x" gives "--x".
        const std::string value = eq == std::string::npos ? args[++i] : a.substr(eq + 1);
        // emplace leaves the first value in place and reports the repeat; a repeated flag, by
        // contrast, is accepted.
        if (!out.Values.emplace(name, value).second) {
            Error(name + " is given more than once");
            return false;
        }
    }
    return true;
}

// status is set to kUnusable at once, so that each false return carries it. It stays so on success
// as well, so it means something only after false.
bool ParseExtractArgs(const std::vector<std::string>& args, TExtractArgs& out, int& status) {
    TParsedArgs parsed;
    status = kUnusable;
    if (!ParseOptions(args,
                      {{"--jobs", true},
                       {"--skip-existing", false},
                       {"--to", true},
                       {"--to-png", false},
                       {"--to-wav", false},
                       {"--split-fuz", false}},
                      parsed)) {
        Usage();
        return false;
    }
    out.SkipExisting = parsed.Flags.count("--skip-existing") > 0;
    out.ToPng = parsed.Flags.count("--to-png") > 0;
    out.ToWav = parsed.Flags.count("--to-wav") > 0;
    out.SplitFuz = parsed.Flags.count("--split-fuz") > 0;
    out.Jobs = UsableCpus();
    if (const auto jobs = parsed.Values.find("--jobs"); jobs != parsed.Values.end()) {
        const std::string& v = jobs->second;
        unsigned n = 0;
        auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
        // from_chars stops at the first character that is no digit, so "8x" leaves end short of
        // the text and is refused. Empty text, a sign or an overflow sets ec; 0 and 300 fail the
        // range.
        if (ec != std::errc() || end != v.data() + v.size() || n < 1 || n > 256) {
            Error("--jobs takes a number from 1 to 256");
            return false;
        }
        out.Jobs = n;
    }
    // --to DEST: every operand is an archive, extracted whole into DEST in
    // the order given.
    if (const auto to = parsed.Values.find("--to"); to != parsed.Values.end()) {
        if (parsed.Operands.empty()) {
            Error("wrong arguments: --to DEST needs at least one ARCHIVE");
            Usage();
            return false;
        }
        out.Archives = parsed.Operands;
        // Archive repeats the first of Archives, as in the form without --to, so both fields are
        // filled either way.
        out.Archive = out.Archives.front();
        out.Dest = to->second;
        return true;
    }
    if (parsed.Operands.size() < 2) {
        Error("wrong arguments");
        Usage();
        return false;
    }
    out.Archive = parsed.Operands[0];
    out.Archives = {out.Archive};
    out.Dest = parsed.Operands[1];
    // The size test above makes begin() + 2 valid. "a.bsa out meshes" gives the archive a.bsa,
    // Dest out and the folder meshes; with just two operands Folders is empty.
    out.Folders.assign(parsed.Operands.begin() + 2, parsed.Operands.end());
    return true;
}

// Unlike ParseExtractArgs it prints no usage text on failure, only the reason. d may be partly
// filled when it returns false.
bool ParseDataArgs(const std::vector<std::string>& args, TDataArgs& d) {
    TParsedArgs parsed;
    const std::vector<TOptionRule> rules = {{"--conflicts", false}, {"--hash", false},
                                            {"--sources", false},   {"--game", true},
                                            {"--mygames", true},    {"--appdata", true},
                                            {"--instance", true},   {"--profile", true}};
    if (!ParseOptions(args, rules, parsed)) return false;
    d.Conflicts = parsed.Flags.count("--conflicts");
    d.Hash = parsed.Flags.count("--hash");
    d.Sources = parsed.Flags.count("--sources");
    for (const auto& [name, value] : parsed.Values) {
        if (name == "--mygames") {
            d.Options.MyGamesFolder = value;
        } else if (name == "--appdata") {
            d.Options.AppDataFolder = value;
        } else if (name == "--instance") {
            d.Options.InstanceFolder = value;
        } else if (name == "--profile") {
            d.Options.ProfileName = value;
        } else if (const TGameProfile* game = FindGameProfile(value)) {
            d.Options.Game = game->Id;
        } else {
            Error("unknown game \"" + value +
                  "\": sse, skyrim, fo4, starfield, oblivion, fo3 or fonv");
            return false;
        }
    }
    if (parsed.Operands.empty()) {
        Error("data needs a DATA_DIR");
        return false;
    }
    if (parsed.Operands.size() > 1) {
        Error("wrong arguments");
        return false;
    }
    // Tested after the loop, so the order of the two options does not matter. An empty value, as
    // in "--profile=", counts as not given.
    if (!d.Options.ProfileName.empty() && d.Options.InstanceFolder.empty()) {
        Error("--profile needs --instance");
        return false;
    }
    d.Dir = parsed.Operands[0];
    return true;
}

} // namespace cli
