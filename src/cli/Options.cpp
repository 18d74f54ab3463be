#include "Options.h"

#include <algorithm>
#include <charconv>
#include <thread>

#include "Cli.h"
#include "GameProfiles.h"

namespace cli {

bool ParseExtractArgs(const std::vector<std::string>& args, TExtractArgs& out, int& status) {
    out.Jobs = std::max(1u, std::thread::hardware_concurrency());
    std::size_t first = 0;
    if (args.size() > 1 && args[0] == "--jobs") {
        unsigned n = 0;
        auto [end, ec] = std::from_chars(args[1].data(), args[1].data() + args[1].size(), n);
        if (ec != std::errc() || end != args[1].data() + args[1].size() || n < 1 || n > 256) {
            Error("--jobs takes a number from 1 to 256");
            status = kUnusable;
            return false;
        }
        out.Jobs = n;
        first = 2;
    }
    if (args.size() < first + 2) {
        Error("wrong arguments");
        status = Usage();
        return false;
    }
    out.Archive = args[first];
    out.Dest = args[first + 1];
    out.Folders.assign(args.begin() + static_cast<long>(first) + 2, args.end());
    return true;
}

bool ParseDataArgs(const std::vector<std::string>& args, TDataArgs& d) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--conflicts") {
            d.Conflicts = true;
        } else if (a == "--hash") {
            d.Hash = true;
        } else if (a == "--sources") {
            d.Sources = true;
        } else if (a == "--game" || a == "--mygames" || a == "--appdata" || a == "--instance" ||
                   a == "--profile") {
            if (!hasValue) {
                Error(a + " needs a value");
                return false;
            }
            const std::string& v = args[++i];
            if (a == "--mygames") {
                d.Options.MyGamesFolder = v;
            } else if (a == "--instance") {
                d.Options.InstanceFolder = v;
            } else if (a == "--profile") {
                d.Options.ProfileName = v;
            } else if (a == "--appdata") {
                d.Options.AppDataFolder = v;
            } else if (const TGameProfile* game = FindGameProfile(v)) {
                d.Options.Game = game->Id;
            } else {
                Error("unknown game \"" + v +
                      "\": sse, skyrim, fo4, starfield, oblivion, fo3 or fonv");
                return false;
            }
        } else if (a.size() > 1 && a[0] == '-') {
            Error("unknown option " + a);
            return false;
        } else if (d.Dir.empty()) {
            d.Dir = a;
        } else {
            Error("wrong arguments");
            return false;
        }
    }
    if (d.Dir.empty()) Error("data needs a DATA_DIR");
    if (!d.Options.ProfileName.empty() && d.Options.InstanceFolder.empty()) {
        Error("--profile needs --instance");
        return false;
    }
    return !d.Dir.empty();
}

} // namespace cli
