// "Протокол контроля" on the sample report the program ships with: no organisation has a
// finding, so the command says so and opens no protocol.

#include "support/MainWindowFixture.h"
#include "mainwindow/MainWindow.h"
#include "reports/ProtocolPanel.h"

#include <QAction>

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
        ASSERT_TRUE(w->session().selectInstitution(id));
        w->barItem("dxBarButtonControl")->trigger();
        ASSERT_EQ(dialogs.messages.size(), 1u) << id;
        EXPECT_EQ(dialogs.messages[0].caption, "Сообщение") << id;
        EXPECT_EQ(dialogs.messages[0].text, NoFindings) << id;
        EXPECT_EQ(dialogs.messages[0].icon, MsgIcon::Information) << id;
        EXPECT_EQ(dm->conn().scalar("SELECT count(*) FROM T_ERROR").toInt(), 0) << id;
        EXPECT_FALSE(w->protocolPanel()->isVisible()) << id;
    }
}
