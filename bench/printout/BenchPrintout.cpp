// SPDX-License-Identifier: GPL-3.0-or-later
// Export plus layout to PDF: product 1's full tree (197 items) and a tree of 2,000 items.
// The first is what a user waits for after "Profil drucken".
#include "OverviewExport.h"
#include "PermissionTree.h"
#include "ProfilListe2.h"

#include "TempDir.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// 2,000 items: 100 groups of 19 items each, every fifth item one level deeper.
const std::vector<rw::MenuEntry>& bigMenu()
{
    // The captions live in a static vector next to the menu, and each entry is built from
    // captions.back(). reserve(2000) matches the 2,000 captions pushed, so the vector never
    // reallocates and each caption's storage stays where it was when its entry was made.
    static std::vector<std::u16string> captions;
    static std::vector<rw::MenuEntry> menu;
    // The menu is built on the first call only; later calls return the same vector.
    if (!menu.empty())
        return menu;
    captions.reserve(2000);
    int id = 1;
    for (int g = 0; g < 100; ++g) {
        // The group letter cycles through A to Z with g % 26, so group 27 is named 'A' again and
        // group captions repeat.
        captions.push_back(u"Gruppe " + std::u16string(1, char16_t(u'A' + g % 26)));
        menu.push_back({0, captions.back(), rw::kGroupId, 0});
        // The size guard caps the menu at 2,000 entries. With 100 groups of 1 + 19 entries, the
        // count reaches exactly 2,000 on the last item, so the guard never ends a group early.
        for (int i = 0; i < 19 && menu.size() < 2000; ++i) {
            captions.push_back(u"Menüpunkt mit einem ausführlichen Namen Nummer " +
                               std::u16string(1, char16_t(u'0' + i % 10)));
            // Items with i % 5 == 4 (i = 4, 9, 14) sit at level 2, the rest at level 1. Item ids
            // run from 1 to 1900, and the caption digit is i % 10.
            menu.push_back({i % 5 == 4 ? 2 : 1, captions.back(), id++, 0});
        }
    }
    return menu;
}

void exportAndPdf(benchmark::State& state, rw::PermissionTree& tree)
{
    // Before timing, every group is set to InfoOnly and the other items cycle through levels 1, 2,
    // 3, 4 in forEach order; n advances only on non-group items.
    int n = 0;
    tree.forEach([&](rw::PermissionItem* item) {
        tree.setState(item, item->isGroup() ? rw::level::InfoOnly : 1 + (n++ % 4));
    });
    rwtest::TempDir dir;
    const QString workDir = QString::fromStdString(dir.str());
    const QString pdf = workDir + QStringLiteral("/overview.pdf");
    mt::MemTable MT1;
    mt::CsvFormat sfCSV;
    std::size_t pages = 0;
    // Each iteration times the export, form creation, layout and PDF writing, and it overwrites
    // the same PDF. The page count reported is that of the last iteration.
    for (auto _ : state) {
        rw::exportItems(MT1, sfCSV, tree, QStringLiteral("Pflege"), workDir);
        rw::TPrintProfilListe2 report(sfCSV, workDir, QStringLiteral("A"));
        report.FormCreate();
        const rep::Document doc = report.layout();
        pages = doc.pages.size();
        if (!rep::writePdf(doc, pdf))
            state.SkipWithError("PDF not written");
    }
    state.counters["items"] = double(tree.size());
    state.counters["pages"] = double(pages);
}

void BM_ExportAndPdf_Product1(benchmark::State& state)
{
    rw::PermissionTree tree(1);
    exportAndPdf(state, tree);
}
BENCHMARK(BM_ExportAndPdf_Product1)->Unit(benchmark::kMillisecond);

void BM_ExportAndPdf_2000Items(benchmark::State& state)
{
    rw::PermissionTree tree(2, bigMenu());
    exportAndPdf(state, tree);
}
BENCHMARK(BM_ExportAndPdf_2000Items)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The offscreen platform is used unless the caller has set one, so the benchmark runs without
    // a display. The QApplication exists before any benchmark runs.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
