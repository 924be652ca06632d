// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Small glue between the engine's UTF-8 strings and Qt, shared by the files of this folder.

#include "Paradox.h"

#include <QString>

#include <cstdint>
#include <string>

namespace rw::detail {

inline std::string utf8(const QString& text)
{
    return text.toStdString();
}

inline QString fromUtf8(const std::string& text)
{
    return QString::fromStdString(text);
}

inline QString errorText(const pdx::Error& error)
{
    return QString::fromUtf8(error.what());
}

// Drops a pending change so that a failed save never leaves a half-written row behind for the
// engine to store at its next operation. A failure to cancel changes nothing on disk.
void cancelPending(pdx::Table& table) noexcept;

// Gathers the posts of a long walk (the user update, the start-up repair) into one journalled
// change: one sync instead of one per row. Begun at the first change, so that a walk that
// changes nothing takes no writer lock and never stumbles over another program's lock.
class PostBatch {
public:
    explicit PostBatch(pdx::Table& table) : m_table(table) {}
    ~PostBatch();
    PostBatch(const PostBatch&) = delete;
    PostBatch& operator=(const PostBatch&) = delete;

    // Before the first edit of the walk.
    void start();
    // Stores every row gathered so far.
    void commit();
    // After a row failed with rowError: stores the `gathered` rows before it, as they would
    // have been stored one by one; the caller then throws rowError on. When even that store
    // fails, nothing of the walk is stored, and this throws an error that names the row's
    // failure and says so.
    void keepRowsBeforeFailure(const pdx::Error& rowError, int gathered);

private:
    pdx::Table& m_table;
};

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
