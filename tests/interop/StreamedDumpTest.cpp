// SPDX-License-Identifier: GPL-3.0-or-later
// `pdxtool dump` reads a table a window of blocks at a time and writes its output in pieces:
// tables larger than one window, whose output spans several pieces, print every row as pxlib
// reads it and as our cursor shows it, text with umlauts and escapes, a blob field and keyed
// tables whose chain runs against file order included. (Blob contents: the real fixtures.)

#include "InteropSupport.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Rows = std::vector<std::vector<std::optional<std::string>>>;

// The record lines as the cursor in file (or key) order gives them, numbered as the dump
// numbers them; blobs by their length as the dump prints it.
std::vector<std::string> cursorLines(const fs::path& table)
{
    rwtest::TempDir work;
    auto session = interop::makeSession(work.path());
    auto cursor = interop::openTable(*session, table);
    std::vector<std::string> lines;
    int n = 0;
    for (cursor->first(); !cursor->eof(); cursor->next()) {
        std::string line = "rec " + std::to_string(++n) + ":";
        for (int i = 0; i < cursor->fieldCount(); ++i) {
            const bool blob = cursor->fieldType(i) == pdx::FieldType::Memo;
            line += '\t';
            if (cursor->isNull(i))
                line += "\\N";
            else if (blob)
                line += std::to_string(cursor->asString(i).size());
            else if (cursor->fieldType(i) == pdx::FieldType::Alpha)
                line += pxref::escapeText(cursor->asString(i));
            else
                line += cursor->asString(i);
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

void expectStreamedDumpSound(const fs::path& table)
{
    const interop::ToolResult r = interop::runPdxtool({"dump", table.string()});
    ASSERT_EQ(r.exitCode, 0) << r.out.substr(0, 500);
    EXPECT_GT(r.out.size(), std::size_t{1} << 20) << "meant to span several pieces of output";
    EXPECT_GT(fs::file_size(table), 256u * 1024) << "meant to span several windows of blocks";
    // One line a row, so that a difference names the row.
    std::vector<std::vector<std::string>> printed, shown;
    for (const std::string& line : pxref::bodyLines(r.out))
        if (line.rfind("rec ", 0) == 0)
            printed.push_back({line});
    for (std::string& line : cursorLines(table))
        shown.push_back({std::move(line)});
    interop::expectRowsEqual(printed, shown, table.filename().string());
    interop::dumpsAgree(table);
}

std::string note(int r)
{
    std::string text = "Notiz " + std::to_string(r) + ": ";
    switch (r % 5) {
    case 0:
        text += "Grüße aus Köln, Straße 5";
        break;
    case 1:
        text += "Pfad C:\\Daten\tmit Tab";
        break;
    case 2:
        text += "zwei\r\nZeilen";
        break;
    default:
        break;
    }
    while (text.size() < 60 + static_cast<std::size_t>(r % 90))
        text += " Auswertung";
    return text;
}

TEST(StreamedDump, UnkeyedTableWithTextAndMemos)
{
    rwtest::TempDir dir;
    const fs::path path = dir / "NOTIZEN.DB";
    pdx::TableSpec spec;
    spec.fields = {{"Notiz", pdx::FieldType::Alpha, 200},
                   {"Stufe", pdx::FieldType::Short, 0},
                   {"Nummer", pdx::FieldType::Long, 0},
                   {"Kurz", pdx::FieldType::Memo, 30}};
    Rows rows;
    for (int r = 0; r < 8000; ++r)
        rows.push_back({note(r), r % 7 == 0 ? std::nullopt : std::optional(std::to_string(r % 5)),
                        std::to_string(r * 37 - 100000), std::nullopt});
    pdx::createTableWithRows(path.string(), spec, rows);
    expectStreamedDumpSound(path);
}

TEST(StreamedDump, KeyedTableWhoseChainRunsAgainstFileOrder)
{
    rwtest::TempDir dir;
    const fs::path path = dir / "SCHLUESSEL.DB";
    pdx::TableSpec spec;
    spec.fields = {{"Schluessel", pdx::FieldType::Alpha, 40},
                   {"Text", pdx::FieldType::Alpha, 200},
                   {"Wert", pdx::FieldType::Short, 0}};
    spec.keyFields = 1;
    spec.codePage = 850;
    Rows rows;
    for (int i = 0; i < 14000; i += 2) {
        char key[16];
        std::snprintf(key, sizeof key, "Kä%05d", i);
        rows.push_back({std::string(key), note(i), std::to_string(i % 100)});
    }
    pdx::createTableWithRows(path.string(), spec, rows);
    {
        // Rows between existing ones split blocks, whose new halves go to the file's end.
        rwtest::TempDir work;
        auto session = interop::makeSession(work.path());
        auto table = interop::openTable(*session, path);
        table->beginBatch();
        for (int i = 1; i < 14000; i += 4) {
            char key[16];
            std::snprintf(key, sizeof key, "Kä%05d", i);
            table->append();
            table->setString(0, key);
            table->setString(1, note(i));
            table->setInteger(2, i % 100);
            table->post();
        }
        table->commitBatch();
    }
    expectStreamedDumpSound(path);
}

} // namespace
