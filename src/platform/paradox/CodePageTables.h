// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace pdx::detail {

// Each table holds 128 UTF-16 entries, one for each byte of its code page's upper half.
extern const char16_t kCp437High[128];
extern const char16_t kCp850High[128];
extern const char16_t kCp852High[128];
extern const char16_t kCp866High[128];
extern const char16_t kCp1250High[128];
extern const char16_t kCp1251High[128];
extern const char16_t kCp1252High[128];

} // namespace pdx::detail
