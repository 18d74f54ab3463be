// SPDX-License-Identifier: GPL-3.0-or-later
// Runs a shell command as a child of peak-rss with a deadline, for tests
// that must not hang or blow up: whether it finished in time, how it
// exited, and its own peak resident memory.
#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

struct TBoundedRun {
    bool finished = false; // false: killed at the deadline
    int status = -1;       // the exit status, when it exited
    std::uint64_t peakMb = 0;
};

// peakFile: where peak-rss writes the peak (in KiB).
inline TBoundedRun RunBounded(const std::string& command, const std::string& peakFile,
                              std::chrono::seconds deadline) {
    TBoundedRun r;
    const pid_t pid = ::fork();
    if (pid < 0) return r;
    if (pid == 0) {
        ::setpgid(0, 0); // a group of its own, killed whole at the deadline
        ::execl(PELKRAN_PEAK_RSS, "peak-rss", peakFile.c_str(), "/bin/sh", "-c", command.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::setpgid(pid, pid);
    const auto until = std::chrono::steady_clock::now() + deadline;
    int status = 0;
    for (;;) {
        const pid_t got = ::waitpid(pid, &status, WNOHANG);
        if (got == pid) break;
        if (got < 0 && errno != EINTR) return r;
        if (std::chrono::steady_clock::now() > until) {
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return r;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    r.finished = true;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(peakFile);
    std::uint64_t kb = 0;
    if (in >> kb) r.peakMb = kb >> 10;
    return r;
}
