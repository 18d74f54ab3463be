// SPDX-License-Identifier: GPL-3.0-or-later
// Entry names as loading cuts them: extensions, folders grouped from full
// paths, the entries laid out folder by folder, and a BA2 archive whose
// entries come in no folder order read back entry by entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "Ba2Writer.h"
#include "Bsa.h"
#include "BsaWriter.h"
#include "EntryNames.h"
#include "FileText.h"
#include "TempDir.h"

namespace {

TEST(EntryNames, ExtensionAfterTheLastDotOutsideFolders) {
    const struct {
        std::string name, ext;
    } cases[] = {
        {"iron.nif", "NIF"},
        {"archive.tar.gz", "GZ"},
        {"noext", ""},
        {"end.", ""},
        {".hidden", "HIDDEN"},
        {"Mixed.DdS", "DDS"},
        {"dir.d\\file", ""},
        {"dir.d/file", ""},
        {"c.d:file", ""},
        {"a\\b.c\\d.e", "E"},
        {"caf\xc3\xa9.W\xc3\xa4v", "W\xc3\xa4V"}, // a to z only
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string store;
        store.reserve(64);
        EXPECT_EQ(AppendExtension(store, c.name), c.ext);
        EXPECT_EQ(store, c.ext);
        EXPECT_EQ(ExtensionLength(c.name), c.ext.size());
    }
}

// Folders in order of first appearance whether or not an entry's folder is
// the one before it; within a folder, entries in the order added.
TEST(EntryNames, PathGroupsFoldersAndSlots) {
    const struct {
        std::vector<std::string_view> paths;
        std::string_view separators;
        std::vector<std::string_view> folders, names;
        std::vector<std::uint32_t> bySlot;
    } cases[] = {
        {{"a\\1", "a\\2", "b\\3"}, "\\", {"a", "b"}, {"1", "2", "3"}, {0, 1, 2}},
        {{"a\\1", "b\\2", "a\\3", "4", "b\\5", "a\\6"},
         "\\",
         {"a", "b", ""},
         {"1", "2", "3", "4", "5", "6"},
         {0, 2, 5, 1, 4, 3}},
        {{"x/y\\1", "x/y/2", "x\\y/3", "x/y\\z\\4"},
         "\\/",
         {"x/y", "x\\y", "x/y\\z"},
         {"1", "2", "3", "4"},
         {0, 1, 2, 3}},
        {{"x/y\\1", "x/y/2"}, "\\", {"x/y", ""}, {"1", "x/y/2"}, {0, 1}},
        {{"1", "2", "\\3"}, "\\", {""}, {"1", "2", "3"}, {0, 1, 2}},
        {{"c\\1", "b\\2", "a\\3", "c\\4", "b\\5", "a\\6", "c\\7"},
         "\\",
         {"c", "b", "a"},
         {"1", "2", "3", "4", "5", "6", "7"},
         {0, 3, 6, 1, 4, 2, 5}},
    };
    int checked = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(checked);
        TPathGroups groups;
        std::vector<std::string_view> names;
        for (std::string_view path : c.paths)
            names.push_back(groups.Add(path, c.separators));
        groups.Finish();
        EXPECT_EQ(groups.folders, c.folders);
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(groups.bySlot, c.bySlot);
        // Laid out in place, each slot holds the entry bySlot names.
        std::vector<std::string> items(c.paths.begin(), c.paths.end());
        groups.LayOut(items);
        for (std::size_t s = 0; s < items.size(); ++s)
            EXPECT_EQ(items[s], c.paths[c.bySlot[s]]);
        ++checked;
    }
    EXPECT_EQ(checked, static_cast<int>(std::size(cases)));
}

// Entries of many folders in a shuffled order: each file's folder, name,
// record (its chunks) and content belong together after loading.
TEST(EntryNames, Ba2EntriesInNoFolderOrder) {
    std::vector<testba2::File> files;
    for (int i = 0; i < 600; ++i)
        files.emplace_back("folder" + std::to_string(i % 13) + (i % 5 ? "\\sub" : "/deep") +
                               "\\file" + std::to_string(i) + ".txt",
                           std::vector<testba2::Chunk>{"content of " + std::to_string(i)});
    std::mt19937 shuffle(7);
    std::shuffle(files.begin(), files.end(), shuffle);
    TempDir dir;
    testba2::WriteArchive(dir / "a.ba2", files);

    TBSA bsa;
    ASSERT_EQ(bsa.Load(dir / "a.ba2"), "");
    std::size_t seen = 0;
    for (TBSAFolder* folder : bsa.getFolders())
        for (TBSAFile& file : folder->Files) {
            SCOPED_TRACE(file.ArchivePath());
            const std::string name(file.Name);
            ASSERT_EQ(name.rfind("file", 0), 0u);
            const std::string number = name.substr(4, name.size() - 8);
            TBSAExtractResult r = file.Extract();
            ASSERT_TRUE(r.Success) << r.ErrorMsg;
            EXPECT_EQ(Text(r.Data), "content of " + number);
            EXPECT_EQ(file.Ext, "TXT");
            const int i = std::stoi(number);
            EXPECT_EQ(folder->Name,
                      "folder" + std::to_string(i % 13) + (i % 5 ? "\\sub" : "/deep"));
            ASSERT_NE(file.Ba2Record(), nullptr);
            EXPECT_EQ(file.Ba2Record()->nameHash, testba2::Hash("file" + number));
            ++seen;
        }
    EXPECT_EQ(seen, files.size());
}

} // namespace
