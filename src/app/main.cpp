// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppStart.h"

int main(int argc, char* argv[])
{
    // The result of runRechtewart becomes the process exit code.
    return runRechtewart(argc, argv);
}
