// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The field list of `pdxtool create`: "NAME:TYPE[SIZE][*],..." with TYPE the table format's
// field type letter, SIZE where the type takes one, and * on the leading key fields.

#include "Paradox.h"

#include <string>
#include <vector>

namespace pdxtool {

struct FieldList {
    std::vector<pdx::FieldDef> fields;
    int keyFields = 0;
    std::string error; // set: why the text is no field list (German, for the user)
};

FieldList parseFieldSpec(const std::string& text);

} // namespace pdxtool
