// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A throw-away installation for the profile tests and benchmarks: a program directory with
// product executables, a database session over it, and the products' profile and user tables
// written through the engine.

#include "Paradox.h"
#include "TempDir.h"

#include <QString>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace rwtest {

// One row by field name; a field that is not named stays blank.
using Row = std::map<std::string, std::string>;

class Installation {
public:
    Installation();
    ~Installation();

    // With a trailing separator, as the program keeps it.
    std::string programDir() const;
    QString qProgramDir() const { return QString::fromStdString(programDir()); }
    std::string path(const std::string& file) const { return programDir() + file; }
    pdx::Session& session() { return *m_session; }

    // The product's executable (only its presence matters here); a name in other letter case
    // checks the lookup without regard to case.
    void addExecutable(int product, const std::string& fileName = {});
    void removeExecutable(int product);
    void addAllExecutables();

private:
    TempDir m_dir;
    std::unique_ptr<pdx::Session> m_session;
};

// The distinct identifiers of a product's menu, in tree order.
std::vector<int> productIds(int product);

pdx::FieldDef nameField();
pdx::FieldDef levelField(int id);
pdx::FieldDef levelField(const std::string& name);

// BESCHREIBUNG, then (when asked) INTNR, then a level field per identifier.
std::vector<pdx::FieldDef> profileFields(const std::vector<int>& ids, bool intnr = false,
                                         pdx::FieldType intnrType = pdx::FieldType::Long);
// A care profile table as the care product keeps it: BESCHREIBUNG, INTNR and every field the
// user update copies ("0".."200", "1000", "2000"), which covers all of product 1's items.
std::vector<pdx::FieldDef> careProfileFields();
// "KUR_UserID.DB": NAME, ProfilID and the user's own levels "0".."200", "1000", "2000".
std::vector<pdx::FieldDef> userFields(bool withProfilId = true);
std::vector<std::string> userLevelNames();

// Creates the table and appends rows through the engine.
void writeTable(pdx::Session& session, const std::string& path,
                const std::vector<pdx::FieldDef>& fields, const std::vector<Row>& rows,
                int keyFields = 0);
// The same through pxlib in one pass: for large tables, which appending row by row through
// the engine would take long to build. Without pxlib (the Windows build) through a separate
// session of the engine.
void writeTableWithPxlib(const std::string& path, const std::vector<pdx::FieldDef>& fields,
                         const std::vector<Row>& rows, int keyFields = 0);
// Every row in file order, every field by name (blank fields omitted), read through the engine.
std::vector<Row> readTable(pdx::Session& session, const std::string& path);
// The same through pxlib; names as the file stores them, blank fields omitted. Without pxlib
// (the Windows build) through a separate session of the engine.
std::vector<Row> readTableWithPxlib(const std::string& path);
// The row whose BESCHREIBUNG (or another field) equals value; fails the test when missing.
Row rowWhere(const std::vector<Row>& rows, const std::string& field, const std::string& value);

std::string fileBytes(const std::string& path);

} // namespace rwtest
