// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What pdxtool takes from its process: arguments and environment as UTF-8 on every platform
// (Windows hands them over in UTF-16; its narrow forms use the ANSI code page).

#include <string>
#include <vector>

namespace pdxtool {

// The arguments after the program name.
std::vector<std::string> arguments(int argc, char** argv);
// The variable's value as UTF-8, or nullptr when it is not set. Valid until the next call
// with the same name.
const char* getenvUtf8(const char* name);
// Makes the console show the UTF-8 we print (Windows); nothing elsewhere.
void prepareConsole();

} // namespace pdxtool
