// SPDX-License-Identifier: GPL-3.0-or-later
#include "LevelFields.h"

#include "Utf8Text.h"

#include <limits>

namespace rw::detail {

int levelOf(pdx::Table& table, int field, const std::string& text)
{
    // Plain decimal text such as " 5 " is taken directly. Anything else, for instance text with a
    // fraction or a number beyond int, is handed to the engine's asInteger.
    bool ok = false;
    const int value = fromUtf8(text).trimmed().toInt(&ok);
    if (ok)
        return value;
    const std::int64_t wide = table.asInteger(field);
    // asInteger gives 64 bits, so a stored 3000000000 fits there but not in int, and it is refused
    // here as a Range error naming both the text and the field.
    if (wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max())
        throw pdx::Error(pdx::ErrorCode::Range, "Der Wert " + text + " im Feld " +
                                                    table.fieldName(field) +
                                                    " ist keine gültige Berechtigungsstufe.");
    return static_cast<int>(wide);
}

bool takesCode(const pdx::Table& table, int field, std::int64_t code)
{
    using T = pdx::FieldType;
    switch (table.fieldType(field)) {
    case T::Short:
    case T::Long:
    case T::Number:
    case T::Currency:
    case T::Bcd:
        return true;
    case T::Alpha:
        // A text field must have room for every character of the decimal text. Code 99 needs 2, so
        // a field of size 1 is refused, and a minus sign counts as one more character.
        return table.fieldSize(field) >= static_cast<int>(std::to_string(code).size());
    default:
        // Every other field type is refused, whatever its name.
        return false;
    }
}

void setCode(pdx::Table& table, int field, std::int64_t value)
{
    if (table.fieldType(field) == pdx::FieldType::Alpha)
        table.setString(field, std::to_string(value));
    else
        table.setInteger(field, value);
}

bool isIdentifierName(const std::string& name)
{
    // Nine digits at most: 999999999 still fits in int. "0" passes, "01" is refused here, and a
    // sign or any other non-digit is refused by the loop.
    if (name.empty() || name.size() > 9)
        return false;
    if (name.size() > 1 && name[0] == '0')
        return false;
    for (char c : name) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

} // namespace rw::detail
