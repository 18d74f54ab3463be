// SPDX-License-Identifier: GPL-3.0-or-later
// What the C library's allocator keeps once memory is freed. glibc gives
// each worker thread an arena of its own and, after a large block has been
// freed, raises the size it lets an arena keep unused at its top to as much
// as 64 MB; a program that builds and drops large indexes on several
// threads then holds hundreds of megabytes it no longer uses. Nothing here
// does anything under another C library.
#pragma once

// For a long-running program, once at its start: arenas give back freed
// memory above 128 KB at their top at once, and blocks of 1 MB or more are
// mapped on their own (unmapped when freed) rather than raising that limit.
void LimitRetainedMemory();

// Hands the free pages every arena holds back to the system; for when a
// large structure has just been freed.
void ReturnFreedMemory();
