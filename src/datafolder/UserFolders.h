// SPDX-License-Identifier: GPL-3.0-or-later
// Where a game keeps its player's files: the ini folder (Documents\My
// Games\<game>) and the Plugins.txt folder (AppData\Local\<game>), as
// given, the mod manager's profile's when it keeps its own, or looked for
// in the Windows user folders of the Proton and Wine prefixes (or of
// Windows) that can hold the game.
#pragma once

#include <string>

#include "DataFolder.h"
#include "ModInstance.h"

struct TLoadOrder;

// Sets Order.MyGames and Order.AppData for Game, whose Data folder is
// DataDir (absolute); Instance is the mod manager's instance when
// Order.Instance is set. "" on success, else a message for the user (a
// folder given that is none).
std::string FindUserFolders(const TGameProfile& Game, const std::string& DataDir,
                            const TDataFolderOptions& Options, const TModInstance& Instance,
                            TLoadOrder& Order);
