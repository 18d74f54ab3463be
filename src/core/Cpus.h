// SPDX-License-Identifier: GPL-3.0-or-later
// How many CPUs this process may really use, for the default number of
// worker threads: the machine may have many more than the process's CPU
// affinity allows (taskset, a container's cpuset) or than its cgroup's CPU
// quota lets it keep busy.
#pragma once

#include <string>

// The CPUs in the calling thread's affinity mask, further bounded by a
// cgroup CPU quota where one is set (rounded up to whole CPUs); at least 1.
// Read anew at every call, so a change of affinity counts at once.
unsigned UsableCpus();

// The CPUs in the calling thread's affinity mask (of any size); 0 when the
// system does not tell.
unsigned AffinityCpus();

// The CPU quota of the process's cgroups as whole CPUs, rounded up; 0 when
// none is set or it cannot be read. cgroup v2's cpu.max and v1's
// cpu.cfs_quota_us / cpu.cfs_period_us count, of the process's own cgroup
// and of those above it (the lowest quota wins). The files are read below
// Root ("/" on a real system), which lets tests stand in a tree of their own.
unsigned CgroupCpuLimit(const std::string& Root = "/");
