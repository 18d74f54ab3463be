// SPDX-License-Identifier: GPL-3.0-or-later
// peak-rss FILE COMMAND [ARGUMENT...]: runs COMMAND as a child of its own,
// writes the child's peak resident memory in KiB to FILE, and exits as the
// child did (127 when it could not be started).
//
// A process forked straight from a large one (a test binary that has run
// many tests) holds that process's pages until it execs, and the kernel's
// peak for it counts them. Forked from this small program instead, the
// command's peak is its own.
#include <cerrno>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: peak-rss FILE COMMAND [ARGUMENT...]\n");
        return 2;
    }
    const pid_t pid = ::fork();
    if (pid < 0) return 127;
    if (pid == 0) {
        ::execvp(argv[2], argv + 2);
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    pid_t waited;
    do
        waited = ::wait4(pid, &status, 0, &usage);
    while (waited < 0 && errno == EINTR);
    if (waited != pid) return 127;
    std::FILE* out = std::fopen(argv[1], "w");
    if (!out) return 127;
    const bool written = std::fprintf(out, "%ld\n", usage.ru_maxrss) > 0;
    if (std::fclose(out) != 0 || !written) return 127;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
