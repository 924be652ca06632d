// SPDX-License-Identifier: GPL-3.0-or-later
// Prints a table as pxlib reads it, in the same format as `pdxtool dump`, for comparing
// the two by hand.

#include "PxRef.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: pxref-dump FILE\n");
        return 2;
    }
    try {
        const char* pw = std::getenv("PDX_PASSWORD");
        std::string text = pxref::dump(pxref::readTable(argv[1], pw ? pw : ""));
        std::fwrite(text.data(), 1, text.size(), stdout);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
