// The demo memory stick that plugin-host makes when it is given none.
#pragma once

#include <filesystem>
#include <string>

// Creates the folder with the 18 visible folders, seplugins/tolvaric/ and a few small sample
// files; an existing folder is used as it is. Returns an error message, empty on success.
std::string CreateDemoStick(const std::filesystem::path& folder);

// The folders of the stick, two levels deep, "ISO MUSIC PSP/GAME ...", in name order.
std::string ListStickFolders(const std::filesystem::path& folder);
