// SPDX-License-Identifier: GPL-3.0-or-later
#include "SampleTables.h"

#include "Catalogue.h"
#include "Paradox.h"

#include <set>
#include <string>
#include <vector>

namespace rw::samplesuite {

namespace {

// Level fields of the care product's profile and user tables: every identifier its menus
// use, 0 to 200 and the two user administration items.
std::vector<std::string> careLevelFields()
{
    std::vector<std::string> names;
    for (int id = 0; id <= 200; ++id)
        names.push_back(std::to_string(id));
    names.push_back("1000");
    names.push_back("2000");
    return names;
}

std::vector<std::string> productLevelFields(int product)
{
    std::set<int> ids;
    for (const MenuEntry& entry : menu(product))
        if (entry.id != kGroupId)
            ids.insert(entry.id);
    // The service-billing product keeps the old field "2" that the start-up repair reads.
    if (product == 2)
        ids.insert(2);
    std::vector<std::string> names;
    for (int id : ids)
        names.push_back(std::to_string(id));
    return names;
}

// A sample written again replaces its tables (the table and its primary index).
void replaceTable(const std::filesystem::path& path)
{
    std::filesystem::remove(path);
    std::filesystem::path index = path;
    std::filesystem::remove(index.replace_extension(".PX"));
}

struct SampleProfile {
    const char* name;
    int level;     // level of every item (for the full set: 1..4; short set: 1..2)
    int oldMarker; // value of field "2": 1 = already repaired, other values are handed on
};

void writeTable(pdx::Session& session, const std::filesystem::path& path,
                const std::vector<std::string>& levelFields, bool withNumber,
                const std::vector<SampleProfile>& profiles)
{
    pdx::TableSpec spec;
    spec.codePage = 1252;
    // Keyed on the profile name, as the products keep their profile tables.
    spec.keyFields = 1;
    spec.fields.push_back({"BESCHREIBUNG", pdx::FieldType::Alpha, 40});
    if (withNumber)
        spec.fields.push_back({"INTNR", pdx::FieldType::Long, 0});
    for (const std::string& name : levelFields)
        spec.fields.push_back({name, pdx::FieldType::Short, 0});
    replaceTable(path);
    pdx::createTable(path.string(), spec);

    pdx::Table table(session);
    table.setDirectory(path.parent_path().string());
    table.setTableName(path.filename().string());
    table.open();
    int number = 1;
    for (const SampleProfile& p : profiles) {
        table.append();
        table.setString(table.fieldIndex("BESCHREIBUNG"), p.name);
        if (withNumber)
            table.setInteger(table.fieldIndex("INTNR"), number++);
        for (const std::string& name : levelFields)
            table.setInteger(table.fieldIndex(name), name == "2" ? p.oldMarker : p.level);
        table.post();
    }
    table.close();
}

void writeUsers(pdx::Session& session, const std::filesystem::path& path)
{
    pdx::TableSpec spec;
    spec.codePage = 1252;
    spec.fields.push_back({"NAME", pdx::FieldType::Alpha, 30});
    spec.fields.push_back({"ProfilID", pdx::FieldType::Long, 0});
    const std::vector<std::string> levels = careLevelFields();
    for (const std::string& name : levels)
        spec.fields.push_back({name, pdx::FieldType::Short, 0});
    replaceTable(path);
    pdx::createTable(path.string(), spec);

    struct User {
        const char* name;
        int profile;
    };
    const User users[] = {{"Anna Böhm", 1},
                          {"Jörg Weiß", 2},
                          {"Petra Müller", 2},
                          {"Lena Schäfer", 3},
                          {"Uwe Krüger", 4}};
    pdx::Table table(session);
    table.setDirectory(path.parent_path().string());
    table.setTableName(path.filename().string());
    table.open();
    for (const User& u : users) {
        table.append();
        table.setString(table.fieldIndex("NAME"), u.name);
        table.setInteger(table.fieldIndex("ProfilID"), u.profile);
        for (const std::string& name : levels)
            table.setInteger(table.fieldIndex(name), 1);
        table.post();
    }
    table.close();
}

} // namespace

void writeSampleTables(const std::filesystem::path& dir)
{
    const std::filesystem::path scratch = dir / ".sample-scratch";
    std::filesystem::create_directories(scratch);
    {
        pdx::Session session("sample");
        session.setPrivateDir(scratch.string());
        session.setNetDir(dir.string());
        session.activate();

        // The care product: every profile already repaired; one user table.
        writeTable(session, dir / "KUR_PROFILE.DB", careLevelFields(), true,
                   {{"Administrator", 4, 1},
                    {"Pflegefachkraft", 3, 1},
                    {"Pflegehilfskraft", 2, 1},
                    {"Praktikant", 1, 1}});
        writeUsers(session, dir / "KUR_UserID.DB");
        // Service billing: "Buchhaltung" is an old row whose level of field "2" the
        // start-up repair hands on.
        writeTable(session, dir / "AMB_PROFILE.DB", productLevelFields(2), false,
                   {{"Administrator", 4, 1}, {"Abrechnung", 3, 1}, {"Buchhaltung", 2, 3}});
        writeTable(session, dir / "FEN_PROFILE.DB", productLevelFields(3), false,
                   {{"Administrator", 2, 1}, {"Kasse", 1, 1}});
        // The cash desk's table is left out: its tab shows the missing-table state.
    }
    std::filesystem::remove_all(scratch);
}

} // namespace rw::samplesuite
