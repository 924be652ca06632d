// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The printed comparison of two profiles: one layout for preview, printer and PDF.

#include "Comparison.h"
#include "ReportDocument.h"

namespace rw {

inline constexpr char16_t kComparisonTitle[] = u"Vergleich der Benutzerprofile";

// A level in a few words, as the header buttons name it ("kein Zugriff" ... "Administrator");
// "nicht gesetzt" for an empty field, "Gruppe" for a grouping item.
QString comparisonLevelText(LevelSet set, const LevelState& state);

// Every row of the comparison (or only those that differ, with the rows above each of them) on
// A4 pages: the item indented by its depth, then each profile's symbol and level; differing rows
// marked and in bold.
rep::Document comparisonDocument(const ProfileComparison& comparison, bool onlyDifferences);

} // namespace rw
