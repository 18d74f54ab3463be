// SPDX-License-Identifier: GPL-3.0-or-later
// Writing extracted files safely: folders below a destination are resolved
// one segment at a time without following links, and a file's content is
// written into an unnamed file that gets its name only once complete, so an
// interrupted run never leaves a partial file behind under any name.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "Text.h"

// Identity of a file on disk (device and inode), e.g. the archive being read,
// which an extraction must never replace.
struct TFileId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool valid = false;
};

// What an extraction does with a file that is already where it writes one.
enum class TExisting { Replace, Skip, Stop };
// Asked before a file replaces what is at its place (anything but a
// folder), on the thread that names the files; Display names the file as
// messages do. Without a question, what is there is replaced.
using TExistingQuestion = std::function<TExisting(const std::string& Display)>;

// Whether something other than a folder is named Leaf in the open folder
// DirFd; a link counts as itself, whatever it points to.
bool ExistsAt(int DirFd, std::string_view Leaf);

// An open folder, closed when the object goes.
class TFolderHandle {
  public:
    TFolderHandle() = default;
    explicit TFolderHandle(int Fd) : fd_(Fd) {}
    ~TFolderHandle() { reset(); }
    TFolderHandle(TFolderHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    TFolderHandle& operator=(TFolderHandle&& other) noexcept;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void reset();

  private:
    int fd_ = -1;
};

// The folder an extraction run writes below. The root itself is taken as
// given (it may be a link: the user chose it) and created when missing;
// every folder below it is created or opened without following any link.
class TDestination {
  public:
    explicit TDestination(std::string Root) : root_(std::move(Root)) {}

    // Creates and opens the root; false with the reason in Error.
    bool Open(std::string& Error);
    // The folder Relative ('/'-separated, "" for the root), created when
    // missing. Invalid, with the reason in Error, when a segment is a link,
    // not a folder, or cannot be created. Safe to call from several threads.
    TFolderHandle Folder(std::string_view Relative, std::string& Error) const;
    // Root, '/', Relative: how a path below the root is shown in messages.
    std::string Display(std::string_view Relative) const;

  private:
    TFolderHandle walk(std::string_view Relative, std::string& Error) const;
    std::string root_;
    TFolderHandle rootFd_;
};

// A file being written into a folder, unseen until Commit names it. Where
// the file system cannot create unnamed files it lives under a hidden
// temporary name, and a file that replaces another gets one for the moment
// before it moves over the old one; RemovePendingFiles clears both.
class TPendingFile {
  public:
    TPendingFile() = default;
    ~TPendingFile() { Discard(); }
    TPendingFile(TPendingFile&& other) noexcept;
    TPendingFile& operator=(TPendingFile&& other) noexcept;
    TPendingFile(const TPendingFile&) = delete;
    TPendingFile& operator=(const TPendingFile&) = delete;

    // Starts a file in the folder DirFd, which must stay open until the file
    // is committed or discarded. DisplayPath names the final file in
    // messages. false with "Can't create file ..." in Error.
    bool Create(int DirFd, const std::string& DisplayPath, std::string& Error);
    int Handle() const { return fd_; }
    bool Active() const { return fd_ >= 0; }
    // Names the complete file Leaf in its folder, atomically replacing what
    // is there, unless that is the file Protect. false with the message in
    // Error; the content is discarded either way once this returns false.
    bool Commit(std::string_view Leaf, const TFileId& Protect, std::string& Error);
    // Drops the content (nothing is left on disk).
    void Discard();

  private:
    int dir_ = -1;
    int fd_ = -1;
    int slot_ = -1;       // registration of a named temporary file
    char temp_[40] = {};  // its name, empty for an unnamed file
    std::string display_;
};

// Removes the folder Name inside the open folder ParentFd with everything in
// it. No link is followed: a link inside is removed as a link, and the walk
// never leaves the folder, nor its file system. Any depth takes the same few
// descriptors. What cannot be removed (a file system mounted inside, no
// permission) is stepped over and everything else removed; false then, with
// what was left and why in Error. A folder moved away during the walk stops
// it there.
bool RemoveFolderTree(int ParentFd, const std::string& Name, std::string& Error);

// Removes the temporary files of writes in progress. Safe to call from a
// signal handler.
void RemovePendingFiles() noexcept;
