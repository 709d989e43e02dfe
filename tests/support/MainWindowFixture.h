#pragma once
// A test fixture with the main window open on a program folder whose samples were
// imported at the first start, and the steps the window tests take in it: choosing an
// organisation, opening a section's page, picking a reference-book entry, finding rows and
// columns of a grid's model.

#include "exchange/UpdateCheck.h"
#include "gui/app/ProgramStart.h"
#include "support/MainWindowParts.h"
#include "support/WindowTestSupport.h"
#include "gui/grid/SectionModel.h"
#include "gui/mainwindow/MainWindow.h"
#include "gui/mainwindow/RadioGroup.h"
#include "gui/refbooks/ReferenceBookWindow.h"

#include <QApplication>
#include <QPointer>
#include <QTabWidget>

#include <ostream>

#include <gtest/gtest.h>

namespace kv {

// A command is named by its object name in a test's messages.
inline std::ostream &operator<<(std::ostream &out, Command c) { return out << commandName(c); }

}  // namespace kv

namespace kv::test {

// Starts the program on the folder (first-start imports included) and returns its main window;
// the program keeps the description of the form given, its own when none is.
inline MainWindow *startMainWindow(const ProgramDir &dir, std::unique_ptr<DataModule> &dm, WindowServices &services,
                                   std::shared_ptr<const form::Form> form = nullptr)
{
    dm = dir.dataModule();
    if (form) dm->setForm(std::move(form));
    MainWindow *window = nullptr;
    dm->start([&](DataModule::StartWindow) {
        window = new MainWindow(*dm, services);
        window->show();
    });
    return window;
}

class MainWindowTest : public testing::Test {
protected:
    static constexpr long long kHead = 101500, kBranch = 101501, kOther = 101502;

    void SetUp() override
    {
        dir.addSamples();
        w = startMainWindow(dir, dm, services);
        ASSERT_TRUE(w);
        ASSERT_TRUE(dialogs.messages.empty()) << dialogs.messages[0].text.toStdString();
    }
    void TearDown() override
    {
        delete w.data();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    db::Connection &conn() { return dm->conn(); }
    DictionaryPages &pages() { return parts(w).dictionaryPages(); }

    // The organisation becomes the current one and the visible page is bound to it.
    void choose(long long id)
    {
        ASSERT_TRUE(parts(w).session().selectInstitution(id));
        parts(w).bindCurrentPage();
    }
    // Shows a section's page and, where asked, its sub-page and a form of study (radio item).
    void open(int tag, int subPage = -1, int radio = -1)
    {
        parts(w).pageControl()->setCurrentIndex(tag - 1);
        if (radio >= 0) parts(w).radioGroup(tag)->click(radio);
        if (subPage < 0) return;
        QTabWidget *pc = parts(w).subPages(tag);
        if (pc && pc->currentIndex() != subPage)
            pc->setCurrentIndex(subPage);
        else
            parts(w).bindCurrentPage();
    }
    // Adds a reference book's entry to the visible page as its window's "add" does.
    void pick(long long entry)
    {
        ReferenceBookWindow c(parts(w).session(), dialogs, w);
        c.show();
        ASSERT_TRUE(c.selectEntry(entry)) << entry;
        c.addChosenEntry();
        EXPECT_TRUE(c.isVisible()) << "the window stays open for further picks";
    }
    // The control run and the checks before output use these rules.
    void useControlRules(const checks::RuleBook &rules)
    {
        services.controlRules = [&rules]() -> const checks::RuleBook & { return rules; };
    }
    // The update check before an output file answers whether a newer version exists with
    // `newer`, asking no server; the other update checks stay the program's.
    void answerCheckBeforeOutput(std::function<bool()> newer)
    {
        services.checkUpdate = [newer = std::move(newer), program = services.checkUpdate](
                                   exchange::UpdateMode mode, const exchange::UpdateContext &context, const Confirm &confirm) {
            if (mode != exchange::UpdateMode::BeforeOutput) return program(mode, context, confirm);
            exchange::UpdateResult result;
            result.newerVersion = newer();
            return result;
        };
    }
    // The findings the last control run left.
    int findings() { return dm->conn().scalar("SELECT count(*) FROM T_ERROR").toInt(); }

    // The model's row of the report row with that number, its column of the field; -1 when none.
    static int rowNumbered(const SectionModel *m, int number)
    {
        for (int r = 0; r < m->rowCount(); ++r)
            if (m->rowNumber(r) == number) return r;
        return -1;
    }
    static int columnOf(const SectionModel *m, const QString &field)
    {
        for (int c = 0; c < m->columnCount(); ++c)
            if (m->fieldOf(c) == field) return c;
        return -1;
    }

    RecordingDialogs dialogs;
    RecordingShell shell;
    RecordingPrinter printer;
    // The program's update check and control rules until a test sets its own.
    WindowServices services = programServices(dialogs, shell, printer);
    ProgramDir dir;
    std::unique_ptr<DataModule> dm;
    QPointer<MainWindow> w;
};

}  // namespace kv::test
