// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace pdxtool {

// Each returns the process exit code; output goes to out, problems to err.
int dump(const std::string& file, std::ostream& out, std::ostream& err);
int verify(const std::string& file, std::ostream& out, std::ostream& err);
int set(const std::string& file, const std::string& recNo, const std::string& field,
        const std::string& value, std::ostream& out, std::ostream& err);
// Appends a row (a keyed table puts it in key order); assignments are FIELD=VALUE, an empty
// VALUE leaves the field blank.
int insert(const std::string& file, const std::vector<std::string>& assignments, std::ostream& out,
           std::ostream& err);
// Deletes the row of a keyed table whose key fields have these values, in key field order.
int remove(const std::string& file, const std::vector<std::string>& key, std::ostream& out,
           std::ostream& err);
int create(const std::string& file, const std::string& spec, int level, int blockKb, int codePage,
           const std::string& sortOrder, std::ostream& out, std::ostream& err);
// Lists the lock files in dir, whether each is held, and per table whether rows and structure
// may be written now and why not. Reads only.
int locks(const std::string& dir, std::ostream& out, std::ostream& err);

// Puts a backup made before a change (a directory with the table and its companion files) back
// into dir, through the journal, refused while a legacy client holds the table.
int restore(const std::string& backupDir, const std::string& dir, std::ostream& out,
            std::ostream& err);

} // namespace pdxtool
