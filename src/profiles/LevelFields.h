// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The level fields of the profile tables: which fields hold a level code, and the codes as the
// fields store them.

#include "Paradox.h"

#include <cstdint>
#include <string>

namespace rw::detail {

// A level or marker value into a field: as a number where the field is numeric, as its
// decimal text where it is a text field (the engine checks the length).
void setCode(pdx::Table& table, int field, std::int64_t value);

// Whether a field can hold the level code: any numeric field, or a text field long enough for
// its digits. An autoincrement field numbers rows itself, and a date, logical or binary field is
// not a level whatever its name says.
bool takesCode(const pdx::Table& table, int field, std::int64_t code);

// A field name that is the decimal text of a menu identifier: "0" or digits without a leading
// zero or sign, as the products name their level fields.
bool isIdentifierName(const std::string& name);

// The field that names a profile, and the table's index.
inline constexpr const char* kNameField = "BESCHREIBUNG";
// Older profiles of the full level set kept one level under identifier 2; "1" there marks it
// as handed on to its successors (the start-up repair), and a new row has nothing to hand on.
inline constexpr const char* kMarkerField = "2";

// A field's text as a level: the integer it holds, whatever it is. Text that is no number is
// the engine's to judge (asInteger throws its Range error with the field named).
int levelOf(pdx::Table& table, int field, const std::string& text);

} // namespace rw::detail
