// "Протокол контроля" on the sample report the program ships with: no organisation has a
// finding, so the command says so and opens no protocol; also after a free-row sub-page was
// shown, which recomputes the total rows before the run.

#include "support/MainWindowFixture.h"
#include "gui/mainwindow/MainWindow.h"
#include "gui/mainwindow/RadioGroup.h"
#include "gui/reports/ProtocolPanel.h"

#include <QAction>
#include <QTabWidget>

#include <gtest/gtest.h>

using namespace kv;

namespace {

struct ShippedSampleProtocol : test::MainWindowTest {};

const QString NoFindings = QStringLiteral(
    "Ошибки в протоколе контроля отсутствуют.\r\n"
    "Важно! Отсутствие ошибок в протоколе контроля,\r\n"
    "в т.ч. \"нежесткого\" контроля не гарантирует\r\n"
    "полную корректность и достоверность данных\r\n"
    "формируемого отчета!");

}  // namespace

TEST_F(ShippedSampleProtocol, EveryOrganisationGetsTheNoFindingsMessage)
{
    for (long long id : {kHead, kBranch, kOther}) {
        dialogs.messages.clear();
        ASSERT_TRUE(parts(w).session().selectInstitution(id));
        parts(w).command(Command::ControlRun)->trigger();
        ASSERT_EQ(dialogs.messages.size(), 1u) << id;
        EXPECT_EQ(dialogs.messages[0].caption, "Сообщение") << id;
        EXPECT_EQ(dialogs.messages[0].text, NoFindings) << id;
        EXPECT_EQ(dialogs.messages[0].icon, MsgIcon::Information) << id;
        EXPECT_EQ(dm->conn().scalar("SELECT count(*) FROM T_ERROR").toInt(), 0) << id;
        EXPECT_FALSE(parts(w).protocolPanel()->isVisible()) << id;
    }
}

TEST_F(ShippedSampleProtocol, AfterAFreeRowSubPageTheTotalsStayAndNothingIsFound)
{
    // The first free-row sub-page of 2.2.1 (full-time and extramural), 2.4.1, 4.1 and 7.2.
    struct Page {
        int tag;
        int radio;  // -1: no choice of the form of study
    };
    const Page pages[] = {{6, 0}, {6, 2}, {26, -1}, {38, -1}, {54, -1}};
    // The sums of every value column over the fixed rows (an empty cell adds nothing).
    QStringList sums;
    for (int k = 3; k <= 30; ++k) sums << QStringLiteral("Sum(GR%1)").arg(k);
    const QString sql = "SELECT " + sums.join(" || '/' || ") + " FROM T_DATA WHERE DIC_VAL = 0";
    const auto totals = [&] { return dm->conn().scalar(sql).toString(); };
    for (long long id : {kHead, kBranch, kOther}) {
        ASSERT_TRUE(parts(w).session().selectInstitution(id));
        for (const Page &p : pages) {
            const QString before = totals();
            parts(w).pageControl()->setCurrentIndex(p.tag - 1);
            if (p.radio >= 0) parts(w).radioGroup(p.tag)->click(p.radio);
            QTabWidget *sub = parts(w).subPages(p.tag);
            ASSERT_NE(sub, nullptr) << p.tag;
            sub->setCurrentIndex(0);
            parts(w).bindCurrentPage();
            dialogs.messages.clear();
            parts(w).command(Command::ControlRun)->trigger();
            ASSERT_EQ(dialogs.messages.size(), 1u) << id << " page " << p.tag;
            EXPECT_EQ(dialogs.messages[0].text, NoFindings) << id << " page " << p.tag << ": "
                                                           << dm->conn().scalar("SELECT Name || ' | ' || ERR FROM T_ERROR").toString().toStdString();
            EXPECT_EQ(totals(), before) << id << " page " << p.tag << ": the recomputed totals are the stored ones";
        }
    }
}
