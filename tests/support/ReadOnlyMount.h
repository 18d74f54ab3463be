// SPDX-License-Identifier: GPL-3.0-or-later
// A read-only file system (an empty tmpfs) mounted at a folder for the
// commands a test runs, inside a user and mount namespace of their own
// (unshare -rm): no privilege needed, and nothing outside sees the mount.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <vector>

class ReadOnlyMount {
  public:
    explicit ReadOnlyMount(std::string At) : at_(std::move(At)) {
        std::filesystem::create_directories(at_);
        available = Shell("true") == 0;
    }

    // Runs `sh -c Command` with the read-only file system in place; its exit
    // status, or -1.
    int Shell(const std::string& Command) const {
        const std::string cmd = "unshare -rm sh -c 'mount -t tmpfs -o ro pelkran-ro \"$0\" && exec sh -c \"$1\"' " +
                                Quote(at_) + " " + Quote(Command) + " 2>/dev/null";
        const int rc = std::system(cmd.c_str());
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }

    // Text as one word for sh.
    static std::string Quote(const std::string& Text) {
        std::string q = "'";
        for (char c : Text)
            q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return q + "'";
    }

    bool available = false;

  private:
    std::string at_;
};

// Files or folders made read-only where they are, each bind-mounted over
// itself read-only, for the commands a test runs, in a user and mount
// namespace of their own as above: writing to them fails with "Read-only
// file system" even for root, who ignores file modes.
class ReadOnlyBinds {
  public:
    explicit ReadOnlyBinds(std::vector<std::string> Paths) : paths_(std::move(Paths)) {
        available = Shell("true") == 0;
    }

    // Runs `sh -c Command` with the paths read-only; its exit status, or -1
    // (97 when they could not be made read-only).
    int Shell(const std::string& Command) const {
        std::string script;
        for (const std::string& p : paths_)
            script += "mount --bind " + ReadOnlyMount::Quote(p) + " " + ReadOnlyMount::Quote(p) +
                      " && mount -o remount,bind,ro " + ReadOnlyMount::Quote(p) + " " +
                      ReadOnlyMount::Quote(p) + " || exit 97; ";
        script += "exec sh -c " + ReadOnlyMount::Quote(Command);
        const std::string cmd = "unshare -rm sh -c " + ReadOnlyMount::Quote(script) + " 2>/dev/null";
        const int rc = std::system(cmd.c_str());
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }

    bool available = false;

  private:
    std::vector<std::string> paths_;
};
