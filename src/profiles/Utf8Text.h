// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The engine's UTF-8 strings and its errors as Qt text, for the files of this folder.

#include "Paradox.h"

#include <QString>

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

} // namespace rw::detail
