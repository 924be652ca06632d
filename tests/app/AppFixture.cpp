// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppFixture.h"

#include "Catalogue.h"
#include "PeWriter.h"
#include "PermissionTree.h"
#include "PermissionTreeModel.h"
#include "TempDir.h"

#include <QString>
#include <QTest>
#include <QTreeView>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace rwtest {

std::string peWithVersion(const std::string& version)
{
    // Written once per version and test program, into a directory of the program's own.
    static const TempDir dir;
    std::string name = "v";
    for (char c : version)
        name += c == '.' ? '_' : c;
    name += ".exe";
    const fs::path path = dir / name;
    if (fs::exists(path))
        return path.string();

    rw::samplesuite::VersionSpec spec;
    std::istringstream parts(version);
    std::string part;
    // Each field of the file version takes the next dot-separated part in turn; too few parts
    // throw, and parts beyond the last field are never read.
    for (std::uint16_t& field : spec.fileVersion) {
        if (!std::getline(parts, part, '.'))
            throw std::invalid_argument("peWithVersion: not a.b.c.d: " + version);
        field = static_cast<std::uint16_t>(std::stoul(part));
    }
    // The product version differs from the file version, which is the one the tool reads.
    spec.productVersion = {9, 9, 9, 9};
    spec.originalFilename = name;
    const std::vector<std::uint8_t> image = rw::samplesuite::buildPe32(spec);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    return path.string();
}

AppTest::AppTest() : programFile(peWithVersion("3.4.1.12"))
{
}

// The window holds a reference to *dm, so it is released first, and both go before the temporary
// directories are removed.
AppTest::~AppTest()
{
    window.reset();
    dm.reset();
}

void AppTest::install(int product, std::string version)
{
    // An empty version installs the product's minimum version, so the default install passes the
    // version check.
    if (version.empty())
        version = rw::product(product).MinVersionText.toStdString();
    // Overwriting lets a test install the same product again with another version.
    fs::copy_file(peWithVersion(version),
                  programDir.path() / rw::product(product).executable.toStdString(),
                  fs::copy_options::overwrite_existing);
}

void AppTest::addFile(const std::string& name)
{
    std::ofstream(programDir.path() / name) << "x";
}

void AppTest::writeProfiles(int product, const std::vector<std::string>& names)
{
    // The session must be active, with its private directory in tempDir and its net directory in
    // the program directory, before writeTable uses it.
    pdx::Session session("fixture");
    session.setPrivateDir(tempDir.str());
    session.setNetDir(programDir.str());
    session.activate();
    std::vector<Row> rows;
    const std::vector<int> ids = productIds(product);
    for (const std::string& name : names) {
        Row row{{"BESCHREIBUNG", name}};
        // Product 1 also numbers its rows from 1 in the order given, e.g. {"A", "B"} gives INTNR
        // "1" and "2".
        if (product == 1)
            row.emplace("INTNR", std::to_string(rows.size() + 1));
        for (int id : ids)
            row.emplace(std::to_string(id), "1");
        rows.push_back(row);
    }
    writeTable(session,
               (programDir.path() / rw::product(product).profileTable.toStdString()).string(),
               product == 1 ? careProfileFields() : profileFields(ids), rows, /*keyFields=*/1);
}

bool AppTest::start()
{
    StartupEnvironment env;
    env.programFile = QString::fromStdString(programFile);
    env.programDir = QString::fromStdString(programDir.str());
    env.tempDir = QString::fromStdString(tempDir.str());
    env.prompts = realDialogs ? nullptr : &prompts;
    env.backupRoot = QString::fromStdString(tempDir.str()) + QStringLiteral("/Sicherungen");
    dm = std::make_unique<TDataModule1>();
    window = std::make_unique<TBenutzerprofile>(*dm, env);
    return window->FormCreate();
}

void AppTest::startAndActivate()
{
    // A failed assertion returns only from this function; callers check it with
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(start());
    window->FormActivate();
}

void AppTest::startShownWithRealDialogs()
{
    realDialogs = true;
    ASSERT_TRUE(start());
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
}

rw::PermissionItem* selectItem(TBenutzerprofile& w, int product, int id)
{
    // Tree views are indexed from 0 and products from 1, so product 3 uses TreeView[2].
    QTreeView* view = w.TreeView[size_t(product - 1)];
    auto* model = static_cast<rw::PermissionTreeModel*>(view->model());
    // front() needs at least one item with this identifier in the product's tree.
    rw::PermissionItem* item = w.tree(product).findById(id).front();
    view->setCurrentIndex(model->indexFromItem(item));
    // Setting the current index does not run the click handler, so it is called directly.
    w.TreeView1Click(view);
    return item;
}

} // namespace rwtest
