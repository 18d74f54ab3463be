// SPDX-License-Identifier: GPL-3.0-or-later
// UsableCpus: the affinity mask and cgroup CPU quotas bound the default
// number of threads; pelkran-cli pack on one CPU starts no compressing
// threads.
#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include "Cpus.h"
#include "TempDir.h"

namespace fs = std::filesystem;

namespace {

// The CPUs of the calling thread's affinity, in order.
std::vector<int> AllowedCpus() {
    std::vector<int> cpus;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set)) cpus.push_back(c);
    return cpus;
}

bool Pin(const std::vector<int>& Cpus) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c : Cpus)
        CPU_SET(c, &set);
    return ::sched_setaffinity(0, sizeof set, &set) == 0;
}

void Put(const std::string& Path, const std::string& Content) {
    fs::create_directories(fs::path(Path).parent_path());
    std::ofstream(Path, std::ios::binary) << Content;
}

} // namespace

TEST(UsableCpus, FollowTheAffinityOfTheCallingThread) {
    const std::vector<int> allowed = AllowedCpus();
    ASSERT_FALSE(allowed.empty());
    EXPECT_EQ(AffinityCpus(), allowed.size());
    const unsigned quota = CgroupCpuLimit();
    // On a thread of its own, so that the test's other threads keep theirs.
    for (std::size_t want : {std::size_t{1}, std::size_t{2}}) {
        if (want > allowed.size()) continue;
        unsigned affinity = 0, usable = 0;
        bool pinned = false;
        std::thread([&] {
            pinned =
                Pin(std::vector<int>(allowed.begin(), allowed.begin() + static_cast<long>(want)));
            affinity = AffinityCpus();
            usable = UsableCpus();
        }).join();
        ASSERT_TRUE(pinned);
        EXPECT_EQ(affinity, want);
        EXPECT_EQ(usable,
                  quota > 0 ? std::min<unsigned>(static_cast<unsigned>(want), quota) : want);
    }
}

TEST(UsableCpus, CgroupQuotasBoundTheCount) {
    // A stand-in /proc and /sys per case: what the process's cgroup lines
    // say, the mounts, and the quota files along the cgroup's path.
    struct Case {
        const char* name;
        const char* cgroup;                                     // /proc/self/cgroup
        const char* mountinfo;                                  // /proc/self/mountinfo
        std::vector<std::pair<const char*, const char*>> files; // below the root
        unsigned want;
    };
    const char* v2Mount = "30 20 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw\n";
    const char* v1Mount =
        "30 20 0:26 / /sys/fs/cgroup/cpu,cpuacct rw - cgroup cgroup rw,cpu,cpuacct\n"
        "31 20 0:27 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n";
    const std::vector<Case> cases = {
        {"v2 without a quota",
         "0::/app\n",
         v2Mount,
         {{"sys/fs/cgroup/app/cpu.max", "max 100000\n"}},
         0},
        {"v2 quota rounded up",
         "0::/app\n",
         v2Mount,
         {{"sys/fs/cgroup/app/cpu.max", "150000 100000\n"}},
         2},
        {"v2 a parent's lower quota wins",
         "0::/a/b\n",
         v2Mount,
         {{"sys/fs/cgroup/a/cpu.max", "100000 100000\n"},
          {"sys/fs/cgroup/a/b/cpu.max", "400000 100000\n"}},
         1},
        {"v2 below a namespaced mount root",
         "0::/\n",
         "30 20 0:26 /ctr /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n",
         {{"sys/fs/cgroup/cpu.max", "300000 100000\n"}},
         3},
        {"v2 garbage is no quota",
         "0::/app\n",
         v2Mount,
         {{"sys/fs/cgroup/app/cpu.max", "lots 0\n"}},
         0},
        {"v1 without a quota",
         "4:memory:/x\n3:cpu,cpuacct:/x\n",
         v1Mount,
         {{"sys/fs/cgroup/cpu,cpuacct/x/cpu.cfs_quota_us", "-1\n"},
          {"sys/fs/cgroup/cpu,cpuacct/x/cpu.cfs_period_us", "100000\n"}},
         0},
        {"v1 quota",
         "4:memory:/x\n3:cpu,cpuacct:/x\n",
         v1Mount,
         {{"sys/fs/cgroup/cpu,cpuacct/x/cpu.cfs_quota_us", "250000\n"},
          {"sys/fs/cgroup/cpu,cpuacct/x/cpu.cfs_period_us", "100000\n"}},
         3},
        {"v1 a quota of the memory controller does not count",
         "4:memory:/x\n3:cpu,cpuacct:/y\n",
         v1Mount,
         {{"sys/fs/cgroup/memory/x/cpu.cfs_quota_us", "100000\n"},
          {"sys/fs/cgroup/memory/x/cpu.cfs_period_us", "100000\n"}},
         0},
        {"no cgroup mounts",
         "0::/app\n",
         "",
         {{"sys/fs/cgroup/app/cpu.max", "100000 100000\n"}},
         0},
    };
    int ran = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir root;
        Put(root / "proc/self/cgroup", c.cgroup);
        Put(root / "proc/self/mountinfo", c.mountinfo);
        for (const auto& [path, content] : c.files)
            Put(root / path, content);
        EXPECT_EQ(CgroupCpuLimit(root.path()), c.want);
        ++ran;
    }
    EXPECT_EQ(ran, 9);
    // A missing tree is no quota, and the real count is at least 1.
    EXPECT_EQ(CgroupCpuLimit("/nonexistent-pelkran-root"), 0u);
    EXPECT_GE(UsableCpus(), 1u);
}

TEST(UsableCpus, PackOnOneCpuStartsNoCompressingThreads) {
    // A folder that takes a while to compress on one thread, packed by a
    // child pinned to one CPU (as under taskset -c 0); its threads are
    // counted while it runs.
    TempDir dir;
    std::mt19937 random(7);
    std::string text;
    const char* words[] = {"alpha ", "beta ", "gamma ", "delta ", "epsilon ", "zeta\n"};
    while (text.size() < (std::size_t{6} << 20))
        text += words[random() % 6];
    for (int i = 0; i < 4; ++i)
        Put(dir / ("src/meshes/f" + std::to_string(i) + ".nif"), text);
    const std::string out = dir / "out.bsa";
    const std::string cpu = std::to_string(AllowedCpus().front());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(std::stoi(cpu), &set);
        if (::sched_setaffinity(0, sizeof set, &set) != 0) ::_exit(3);
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        const std::string src = dir / "src";
        ::execl(PELKRAN_CLI, PELKRAN_CLI, "pack", src.c_str(), out.c_str(), "--game", "skyrim",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const std::string tasks = "/proc/" + std::to_string(child) + "/task";
    std::size_t most = 0, samples = 0;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (::waitpid(child, &status, WNOHANG) == 0) {
        std::error_code error;
        std::size_t threads = 0;
        for (fs::directory_iterator it(tasks, error), end; !error && it != end; it.increment(error))
            ++threads;
        if (threads > 0) {
            most = std::max(most, threads);
            ++samples;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            FAIL() << "pack did not end";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(fs::exists(out));
    ASSERT_GT(samples, 0u);
    // One CPU packs on the writer's thread alone (ThreadSanitizer's runtime
    // may start a thread of its own in the process it watches).
#if defined(__SANITIZE_THREAD__)
    const std::size_t runtimeThreads = 1;
#else
    const std::size_t runtimeThreads = 0;
#endif
    EXPECT_GE(most, 1u);
    EXPECT_LE(most, 1u + runtimeThreads) << samples << " samples";
}
