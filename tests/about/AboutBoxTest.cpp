// SPDX-License-Identifier: GPL-3.0-or-later
#include "About.h"
#include "DialogPrompts.h"
#include "InputDialog.h"
#include "MessageDialog.h"
#include "ScriptedPrompts.h"
#include "SystemInfo.h"

#include <QApplication>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

// The system-information service with the facts a test gives it.
class ScriptedSystemInfo : public rw::SystemInfo {
public:
    // Default-constructed facts; tests overwrite single fields or the whole struct before the
    // dialog gathers them.
    rw::OsFacts facts;
    // Two processors of maker "Intel" at 2400 make the processor row "2x Intel 2400 MHz", the text
    // several tests expect whatever the system case.
    unsigned processors = 2;
    rw::ProcessorInfo processor{"Intel", 2400};
    // The default is 8 GiB: 8'589'934'592 / 1'048'576 = 8192, and memoryText adds one, giving the
    // "8193 MByte" the tests expect.
    std::optional<std::uint64_t> memory = 8'589'934'592ULL; // nullopt: the system cannot tell
    std::string servicePack;
    std::string edition;
    // Lets a test check how often one activation asks for the processor.
    int processorInfoCalls = 0;

    const rw::OsFacts& osFacts() const override { return facts; }
    unsigned processorCount() override { return processors; }
    rw::ProcessorInfo processorInfo() override
    {
        ++processorInfoCalls;
        return processor;
    }
    std::uint64_t totalPhysicalMemory() override
    {
        // Stands for a system that refuses the memory query; the error tests compare this exact
        // text with what reaches the error box.
        if (!memory)
            throw rw::OsError(5, "Systemfehler. Code: 5. Zugriff verweigert");
        return *memory;
    }
    std::string servicePackText() override { return servicePack; }
    std::string editionText() override { return edition; }
};

const QString kProgramDir = QStringLiteral("/srv/zelvo/");
const QString kVersion = QStringLiteral("3.4.1 Build 12");

class AboutBox : public testing::Test {
protected:
    // Built on first use, so a test can set the service's fields before the dialog is constructed
    // with them.
    TAboutBox& box()
    {
        if (!m_box)
            m_box = std::make_unique<TAboutBox>(service, kVersion, kProgramDir, prompts);
        return *m_box;
    }

    // Opens the dialog modally, runs check once it is active, and returns how it was closed.
    int runModal(const std::function<void(TAboutBox&)>& check)
    {
        // Set by the timer's handler; if it stays false the dialog never became the active modal
        // window.
        bool ran = false;
        QTimer timer;
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            // Polls every 10 ms from inside exec's event loop until the modal widget is this
            // dialog and is active, so check sees it after activation.
            auto* open = qobject_cast<TAboutBox*>(QApplication::activeModalWidget());
            if (!open || !open->isActiveWindow())
                return;
            // Stopped before check runs, so check runs only once even if it closes the dialog or
            // waits.
            timer.stop();
            ran = true;
            check(*open);
        });
        timer.start();
        // A dialog that does not close fails the test instead of hanging it.
        QTimer::singleShot(10000, &box(), [this] {
            // With the dialog as context, this single shot is dropped if the dialog is destroyed
            // first.
            if (box().isVisible()) {
                ADD_FAILURE() << "the dialog was left open";
                // reject ends exec, so a stuck dialog is reported and the test goes on.
                box().reject();
            }
        });
        // Blocks until the dialog closes; both timers fire inside this call.
        const int result = box().exec();
        EXPECT_TRUE(ran);
        return result;
    }

    // Handed to each TAboutBox the fixture builds; ScriptedPrompts records errors and messages
    // instead of showing them.
    ScriptedSystemInfo service;
    rwtest::ScriptedPrompts prompts;

private:
    std::unique_ptr<TAboutBox> m_box;
};

// geometry is relative to the parent widget, so the positions below are inside their containers.
QPoint topLeft(QWidget* w)
{
    return w->geometry().topLeft();
}

} // namespace

TEST_F(AboutBox, LayoutAndTexts)
{
    TAboutBox& b = box();
    EXPECT_EQ(b.windowTitle(), QStringLiteral("Über..."));
    EXPECT_EQ(b.size(), QSize(665, 372));
    // Equal minimum and maximum sizes mean the dialog cannot be resized.
    EXPECT_EQ(b.minimumSize(), b.maximumSize());
    ASSERT_EQ(b.PageControl1->count(), 1);
    EXPECT_EQ(b.PageControl1->tabText(0), QStringLiteral("Programm"));

    EXPECT_EQ(topLeft(b.Panel1), QPoint(8, 7));
    EXPECT_EQ(b.ProductName->text(),
              QStringLiteral("Rollwart für Zelvo Produkte (KUR/AMB/FEN/LOR)"));
    EXPECT_EQ(b.ProductName->geometry(), QRect(8, 8, 313, 13));
    EXPECT_TRUE(b.ProductName->font().bold());
    EXPECT_TRUE(b.ProductName->alignment() & Qt::AlignHCenter);
    EXPECT_EQ(b.ProgramIcon->geometry(), QRect(8, 32, 313, 33));
    EXPECT_EQ(b.ProgramIcon->pixmap().deviceIndependentSize().toSize(), QSize(32, 32));
    EXPECT_FALSE(b.ProgramIcon->accessibleName().isEmpty());

    EXPECT_EQ(b.GroupBox1->geometry(), QRect(328, 8, 305, 293));
    EXPECT_TRUE(b.GroupBox1->title().isEmpty());
    // One entry per row: each row's caption, colon and value are checked at the same top in three
    // fixed columns.
    const struct {
        const TAboutBox::Row& row;
        const char* caption;
        int top;
    } rows[] = {
        {b.VersionRow, "Versionsnummer", 24},   {b.DatabasePathRow, "Datenbankpfad", 112},
        {b.OsRow, "Betriebsystem", 128},        {b.ProductTypeRow, "Produkttyp", 144},
        {b.ServicePackRow, "Servicepack", 160}, {b.ProcessorRow, "Prozessor", 176},
        {b.MemoryRow, "Arbeitsspeicher", 192},
    };
    // Captions start at 8, colons at 88, values at 96 with width 205 and no wrapping, all inside
    // GroupBox1.
    for (const auto& r : rows) {
        EXPECT_EQ(r.row.caption->text(), QString::fromUtf8(r.caption));
        EXPECT_EQ(topLeft(r.row.caption), QPoint(8, r.top)) << r.caption;
        EXPECT_EQ(r.row.colon->text(), QStringLiteral(":"));
        EXPECT_EQ(topLeft(r.row.colon), QPoint(88, r.top)) << r.caption;
        EXPECT_EQ(topLeft(r.row.value), QPoint(96, r.top)) << r.caption;
        EXPECT_EQ(r.row.value->width(), 205) << r.caption;
        EXPECT_FALSE(r.row.value->wordWrap()) << r.caption;
        EXPECT_EQ(r.row.value->parentWidget(), b.GroupBox1);
    }
    // The bevels split the group: version above 104, path to memory between 112 and 192, and the
    // button frame below 224.
    EXPECT_EQ(b.Bevel1->geometry(), QRect(8, 104, 289, 2));
    EXPECT_EQ(b.Bevel2->geometry(), QRect(8, 224, 289, 2));
    EXPECT_EQ(b.Bevel1->frameShape(), QFrame::HLine);
    EXPECT_EQ(b.ButtonFrame->geometry(), QRect(8, 240, 289, 42));
    EXPECT_EQ(b.ButtonFrame->frameShadow(), QFrame::Sunken);
    EXPECT_EQ(b.OKButton->text(), QStringLiteral("&OK"));
    EXPECT_EQ(b.OKButton->geometry(), QRect(119, 248, 77, 27));
    EXPECT_TRUE(b.OKButton->isDefault());
}

// Which rows the activation fills and shows, system by system.
TEST_F(AboutBox, RowsShownAndHidden)
{
    // Builds NT-family facts with the three version flags as given.
    const auto windowsFacts = [](bool w2000, bool xp, bool w2003) {
        rw::OsFacts f;
        f.ntFamily = true;
        f.win2000 = w2000;
        f.winXP = xp;
        f.win2003 = w2003;
        return f;
    };
    // Left at its defaults: outside the NT family and without a system name of its own.
    rw::OsFacts win98;
    rw::OsFacts debian;
    debian.otherSystemName = "Debian GNU/Linux 12 (bookworm)";
    rw::OsFacts fedora;
    fedora.otherSystemName = "Fedora Linux 40 (Workstation Edition)";

    const struct {
        const char* system;
        rw::OsFacts facts;
        std::string servicePack, edition;
        const char* os;
        const char* shownServicePack; // nullptr: row hidden
        const char* shownEdition;
    } cases[] = {
        {"XP SP3", windowsFacts(false, true, false), "SP3", "Professional", "Microsoft Windows XP",
         "SP3", "Professional"},
        {"Windows 7 SP1", windowsFacts(false, false, false), "SP1", "Professional",
         "Microsoft Windows NT", "SP1", "Professional"},
        {"Server 2003 without service pack", windowsFacts(false, false, true), "", "Server",
         "Microsoft Windows 2003", nullptr, "Server"},
        {"2000 without edition", windowsFacts(true, false, false), "SP4", "",
         "Microsoft Windows 2000", "SP4", nullptr},
        {"outside the NT family", win98, "SP1", "Home Edition", "", nullptr, nullptr},
        {"Debian", debian, "", "", "Debian GNU/Linux 12 (bookworm)", nullptr, nullptr},
        {"Fedora with its variant", fedora, "", "Workstation Edition",
         "Fedora Linux 40 (Workstation Edition)", nullptr, "Workstation Edition"},
    };
    // Each case builds its own dialog from the service's current facts.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.system);
        service.facts = c.facts;
        service.servicePack = c.servicePack;
        service.edition = c.edition;
        TAboutBox b(service, kVersion, kProgramDir, prompts);
        // Called directly, activation fills the rows without the dialog being shown.
        b.FormActivate();
        EXPECT_EQ(b.VersionRow.value->text(), kVersion);
        EXPECT_EQ(b.DatabasePathRow.value->text(), kProgramDir);
        // These rows do not depend on the system case.
        EXPECT_EQ(b.ProcessorRow.value->text(), QStringLiteral("2x Intel 2400 MHz"));
        EXPECT_EQ(b.MemoryRow.value->text(), QStringLiteral("8193 MByte"));
        EXPECT_EQ(b.OsRow.value->text(), QString::fromUtf8(c.os));
        EXPECT_TRUE(b.OsRow.isShown());
        // Going by the cases, the service-pack row shows only for NT-family systems with a
        // non-empty text; Windows 98 hides it even with "SP1".
        EXPECT_EQ(b.ServicePackRow.isShown(), c.shownServicePack != nullptr);
        if (c.shownServicePack) {
            EXPECT_EQ(b.ServicePackRow.value->text(), QString::fromUtf8(c.shownServicePack));
        }
        // The edition row shows when the text is non-empty, for NT systems and for a system with
        // its own name such as Fedora, but not for Windows 98 without one.
        EXPECT_EQ(b.ProductTypeRow.isShown(), c.shownEdition != nullptr);
        if (c.shownEdition) {
            EXPECT_EQ(b.ProductTypeRow.value->text(), QString::fromUtf8(c.shownEdition));
        }
        EXPECT_EQ(b.PageControl1->currentWidget(), b.TabSheet1);
    }
    // No case reaches the error box.
    EXPECT_TRUE(prompts.errors.isEmpty());
}

TEST_F(AboutBox, LongValueStaysOneLineCutAtTheRightEdge)
{
    // Built only to give the height of a one-line value for comparison.
    TAboutBox& b = box();
    const QString longDir = QStringLiteral("/srv/") + QString(200, QLatin1Char('x')) + "/";
    // A 206-character path that cannot fit the 205-pixel value label.
    TAboutBox wide(service, kVersion, longDir, prompts);
    wide.FormActivate();
    EXPECT_EQ(wide.DatabasePathRow.value->text(), longDir);
    EXPECT_EQ(wide.DatabasePathRow.value->width(), 205);
    // Same height as a short value: the label stays one line and its text is kept whole, cut only
    // where it is drawn.
    EXPECT_EQ(wide.DatabasePathRow.value->height(), b.VersionRow.value->height());
}

// The memory error ends the gathering at the memory row; the error's text goes to the error
// box, the rows after it stay empty or hidden.
TEST_F(AboutBox, MemoryThatCannotBeDeterminedEndsTheGathering)
{
    service.facts.ntFamily = true;
    service.facts.winXP = true;
    service.servicePack = "SP3";
    service.edition = "Professional";
    // Makes totalPhysicalMemory throw.
    service.memory.reset();
    TAboutBox& b = box();
    // Called directly, the OsError propagates; in a modal run it goes to the error box instead, as
    // the next tests show.
    EXPECT_THROW(b.FormActivate(), rw::OsError);
    // The rows gathered before memory are already filled.
    EXPECT_EQ(b.VersionRow.value->text(), kVersion);
    EXPECT_EQ(b.DatabasePathRow.value->text(), kProgramDir);
    EXPECT_EQ(b.ProcessorRow.value->text(), QStringLiteral("2x Intel 2400 MHz"));
    // Memory and everything gathered after it stay empty or hidden.
    EXPECT_TRUE(b.MemoryRow.value->text().isEmpty());
    EXPECT_TRUE(b.OsRow.value->text().isEmpty());
    EXPECT_FALSE(b.ServicePackRow.isShown());
    EXPECT_FALSE(b.ProductTypeRow.isShown());
}

// Opened for real: the activation fills the rows; Enter presses "OK".
TEST_F(AboutBox, OpensFilledAndEnterCloses)
{
    QString memory;
    // The check closes the dialog with Return, which must land on the default OK button.
    const int result = runModal([&](TAboutBox& open) {
        memory = open.MemoryRow.value->text();
        EXPECT_EQ(open.VersionRow.value->text(), kVersion);
        EXPECT_EQ(QApplication::focusWidget(), open.OKButton);
        QTest::keyClick(&open, Qt::Key_Return);
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(memory, QStringLiteral("8193 MByte"));
    // One modal opening asks for the processor exactly once.
    EXPECT_EQ(service.processorInfoCalls, 1);
}

TEST_F(AboutBox, MemoryErrorShownAndTheDialogStaysOpenUntilClosed)
{
    // NT family with a service pack, so the service-pack row would show if gathering got that far.
    service.facts.ntFamily = true;
    service.servicePack = "SP1";
    service.memory.reset();
    bool stillOpen = false;
    const int result = runModal([&](TAboutBox& open) {
        EXPECT_EQ(prompts.errors,
                  QStringList{QStringLiteral("Systemfehler. Code: 5. Zugriff verweigert")});
        EXPECT_TRUE(open.MemoryRow.value->text().isEmpty());
        EXPECT_TRUE(open.OsRow.value->text().isEmpty());
        EXPECT_FALSE(open.ServicePackRow.isShown());
        EXPECT_FALSE(open.ProductTypeRow.isShown());
        EXPECT_EQ(open.ProcessorRow.value->text(), QStringLiteral("2x Intel 2400 MHz"));
        // Gives the event loop time to close the dialog if the error made it close; it must still
        // be visible afterwards.
        QTest::qWait(50);
        stillOpen = open.isVisible();
        QTest::keyClick(&open, Qt::Key_Return);
    });
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(result, QDialog::Accepted);
    // The error was shown once, not at every return to the dialog.
    EXPECT_EQ(prompts.errors.size(), 1);
}

// The same failure through the real error box, opened while the dialog is being activated:
// once the error box is confirmed the dialog is still there and closes as usual.
TEST_F(AboutBox, MemoryErrorInTheRealErrorBox)
{
    // The other facts stay at their defaults; only the memory query fails.
    service.memory.reset();
    QWidget owner;
    // Real prompts with a real error box, so the error is a modal dialog nested inside the about
    // box's activation.
    rw::DialogPrompts real(&owner, {}, QStringLiteral("Rechtewart für Zelvo Produkte"));
    TAboutBox b(service, kVersion, kProgramDir, real, &owner);

    QString errorText;
    bool aboutOpenAfterError = false;
    // 0: waiting for the error box; 1: waiting for the about box to be the modal widget again.
    int step = 0;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        // The error box must be active before Return is sent, or the key would go elsewhere.
        if (step == 0 && modal == real.errorDialog() && modal->isActiveWindow()) {
            errorText = real.errorDialog()->text();
            QTest::keyClick(modal, Qt::Key_Return);
            step = 1;
        } else if (step == 1 && modal == &b) {
            timer.stop();
            aboutOpenAfterError = b.isVisible() && b.MemoryRow.value->text().isEmpty();
            QTest::keyClick(&b, Qt::Key_Return);
        }
    });
    timer.start();
    // Names whichever dialog is stuck, the error box or the about box, then rejects the about box.
    QTimer::singleShot(10000, &b, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            ADD_FAILURE() << "a dialog was left open: " << modal->objectName().toStdString();
            b.reject();
        }
    });
    // Accepted shows the Return in step 1 pressed OK.
    EXPECT_EQ(b.exec(), QDialog::Accepted);
    EXPECT_EQ(errorText, QStringLiteral("Systemfehler. Code: 5. Zugriff verweigert"));
    EXPECT_TRUE(aboutOpenAfterError);
}
