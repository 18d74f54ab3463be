// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cpus.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// The first line of a small file; empty when it cannot be read.
std::string FirstLine(const std::string& Path) {
    std::ifstream in(Path);
    std::string line;
    if (in) std::getline(in, line);
    return line;
}

// A whole number of CPUs from a quota and its period, rounded up; 0 when
// either is not a positive number.
unsigned QuotaCpus(std::int64_t Quota, std::int64_t Period) {
    if (Quota <= 0 || Period <= 0) return 0;
    const std::int64_t cpus = (Quota + Period - 1) / Period;
    return static_cast<unsigned>(std::clamp<std::int64_t>(cpus, 1, 1 << 20));
}

bool ParseInt(std::string_view Text, std::int64_t& Value) {
    while (!Text.empty() && (Text.back() == '\n' || Text.back() == ' '))
        Text.remove_suffix(1);
    if (Text.empty() || Text.size() > 18) return false;
    std::int64_t v = 0;
    bool negative = false;
    std::size_t i = 0;
    if (Text[0] == '-') {
        negative = true;
        i = 1;
        if (Text.size() == 1) return false;
    }
    for (; i < Text.size(); ++i) {
        if (Text[i] < '0' || Text[i] > '9') return false;
        v = v * 10 + (Text[i] - '0');
    }
    Value = negative ? -v : v;
    return true;
}

// "200000 100000" (quota and period) or "max 100000" (no quota).
unsigned CpuMaxCpus(const std::string& Line) {
    const std::size_t space = Line.find(' ');
    if (space == std::string::npos) return 0;
    std::int64_t quota = 0, period = 0;
    if (!ParseInt(std::string_view(Line).substr(0, space), quota) ||
        !ParseInt(std::string_view(Line).substr(space + 1), period))
        return 0;
    return QuotaCpus(quota, period);
}

// A mount of a cgroup hierarchy: where it is, and which cgroup path its
// root stands for.
struct TMount {
    std::string point;
    std::string root;
    bool v2 = false;
};

// The cgroup mounts that matter: the v2 one and a v1 one with the cpu
// controller.
std::vector<TMount> CgroupMounts(const std::string& Root) {
    std::vector<TMount> mounts;
    std::ifstream in(Root + "proc/self/mountinfo");
    std::string line;
    // A machine has few mounts of cgroups; the walk is bounded anyway.
    for (int lines = 0; lines < 100000 && std::getline(in, line); ++lines) {
        const std::size_t dash = line.find(" - ");
        if (dash == std::string::npos) continue;
        std::istringstream head(line.substr(0, dash));
        std::string id, parent, device, root, point;
        if (!(head >> id >> parent >> device >> root >> point)) continue;
        std::istringstream tail(line.substr(dash + 3));
        std::string type, source, options;
        if (!(tail >> type >> source >> options)) continue;
        if (type == "cgroup2") {
            mounts.push_back({point, root, true});
        } else if (type == "cgroup") {
            std::istringstream list(options);
            for (std::string option; std::getline(list, option, ',');)
                if (option == "cpu") {
                    mounts.push_back({point, root, false});
                    break;
                }
        }
    }
    return mounts;
}

// The lowest quota on the way from the cgroup at Path below Mount up to
// the mount's root; 0 when none is set.
unsigned LowestQuota(const std::string& Root, const TMount& Mount, std::string Path) {
    // The cgroup path as seen below the mount's root.
    if (Mount.root != "/" && Path.compare(0, Mount.root.size(), Mount.root) == 0)
        Path.erase(0, Mount.root.size());
    while (!Path.empty() && Path.back() == '/')
        Path.pop_back();
    unsigned lowest = 0;
    const auto take = [&lowest](unsigned Cpus) {
        if (Cpus > 0 && (lowest == 0 || Cpus < lowest)) lowest = Cpus;
    };
    // Each step drops one segment; a path has few.
    for (int steps = 0; steps < 256; ++steps) {
        const std::string folder =
            Root + Mount.point.substr(Mount.point.starts_with('/') ? 1 : 0) + Path;
        if (Mount.v2) {
            take(CpuMaxCpus(FirstLine(folder + "/cpu.max")));
        } else {
            std::int64_t quota = 0, period = 0;
            if (ParseInt(FirstLine(folder + "/cpu.cfs_quota_us"), quota) &&
                ParseInt(FirstLine(folder + "/cpu.cfs_period_us"), period))
                take(QuotaCpus(quota, period));
        }
        if (Path.empty()) break;
        const std::size_t slash = Path.rfind('/');
        Path.erase(slash == std::string::npos ? 0 : slash);
    }
    return lowest;
}

} // namespace

unsigned AffinityCpus() {
    // The mask is sized for the CPUs the system may have; a kernel built for
    // more refuses a small mask (EINVAL), so it grows until it fits.
    for (int cpus = 1024; cpus <= (1 << 22); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (!set) return 0;
        const std::size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set);
        if (::sched_getaffinity(0, size, set) == 0) {
            const int count = CPU_COUNT_S(size, set);
            CPU_FREE(set);
            return count > 0 ? static_cast<unsigned>(count) : 0;
        }
        const int error = errno;
        CPU_FREE(set);
        if (error != EINVAL) return 0;
    }
    return 0;
}

unsigned CgroupCpuLimit(const std::string& RootFolder) {
    std::string root = RootFolder.empty() ? "/" : RootFolder;
    if (root.back() != '/') root += '/';
    const std::vector<TMount> mounts = CgroupMounts(root);
    if (mounts.empty()) return 0;
    std::ifstream in(root + "proc/self/cgroup");
    unsigned lowest = 0;
    std::string line;
    for (int lines = 0; lines < 1000 && std::getline(in, line); ++lines) {
        // "hierarchy-id:controllers:path"; v2's is "0::path".
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        const bool v2 = line.compare(0, first, "0") == 0 && controllers.empty();
        bool cpu = false;
        if (!v2) {
            std::istringstream list(controllers);
            for (std::string name; std::getline(list, name, ',');)
                cpu = cpu || name == "cpu";
            if (!cpu) continue;
        }
        for (const TMount& mount : mounts) {
            if (mount.v2 != v2) continue;
            const unsigned cpus = LowestQuota(root, mount, path);
            if (cpus > 0 && (lowest == 0 || cpus < lowest)) lowest = cpus;
        }
    }
    return lowest;
}

unsigned UsableCpus() {
    unsigned cpus = AffinityCpus();
    if (cpus == 0) {
        const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
        cpus = online > 0 ? static_cast<unsigned>(online) : std::thread::hardware_concurrency();
    }
    const unsigned quota = CgroupCpuLimit();
    if (quota > 0) cpus = cpus == 0 ? quota : std::min(cpus, quota);
    return std::max(cpus, 1u);
}
