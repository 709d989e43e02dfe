#include "model/Workspace.h"
#include "support/TestSupport.h"
#include "workspace/BranchRegistration.h"
#include "mainwindow/InstitutionChooser.h"
#include "dialogs/AddBranchDialog.h"
#include "mainwindow/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace kv;

namespace {

// The main window that is open, if any.
MainWindow *openMainWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *main = qobject_cast<MainWindow *>(w); main && w->isVisible()) return main;
    return nullptr;
}

struct Windows : testing::Test {
    test::RecordingDialogs dialogs;
    test::ProgramDir dir;
    std::unique_ptr<DataModule> dm = dir.dataModule();

    void exec(const QString &sql)
    {
        auto conn = test::openDatabase(dir);
        conn->execScript(sql);
    }
    void TearDown() override
    {
        QList<QPointer<QWidget>> windows;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (!w->parent()) windows << w;
        for (const auto &w : windows) delete w.data();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

}  // namespace

TEST_F(Windows, MainWindowOpensTitledAndConnected)
{
    exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (10, 10, 'Голов' || char(9) || 'ной' || char(13) || char(10));"
         "INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (11, 10, 'Филиал');");
    auto *w = new MainWindow(*dm);
    w->show();
    EXPECT_EQ(w->windowTitle(), "Форма № Кварнет (за 2022/2023 уч.г.)");
    EXPECT_EQ(FormID, 670);
    EXPECT_EQ(ReportTitle, "Кварнет (за 2022/2023 уч.г.)");
    EXPECT_EQ(CodeTemplateValue, "6666670_2022");
    EXPECT_FALSE(w->protocolPanel()->isVisible());
    EXPECT_TRUE(dm->conn().isOpen());
    ASSERT_EQ(w->chooser()->count(), 2);
    EXPECT_EQ(w->chooser()->currentIndex(), 0);
    EXPECT_EQ(w->session().current()->name, "Головной") << "tab and line breaks removed";
    EXPECT_EQ(dm->conn().scalar("SELECT NAME FROM T_INSTITUTION WHERE ID = 10").toString(), "Головной");
    EXPECT_TRUE(dialogs.messages.empty());

    for (const char *never : {"dxBarButtonMakeXMLAndSend", "dxBarButton3", "dxBarLargeButton5"})
        EXPECT_FALSE(w->barItem(never)->isVisible()) << never;
    EXPECT_EQ(w->barItem("dxBarLargeButton6")->text(), "\"Нежесткий\" контроль");
    EXPECT_EQ(w->barItem("dxBarButtonCheckUpdate")->text(), "Обновление");

    w->close();
    EXPECT_FALSE(dm->conn().isOpen()) << "closing disconnects";
}

TEST_F(Windows, EmptyInstallationKindShowsTheConnectionWarning)
{
    exec("DELETE FROM T_TYPE_DB;");
    auto *w = new MainWindow(*dm);
    w->show();
    ASSERT_GE(dialogs.messages.size(), 1u);
    EXPECT_TRUE(dialogs.messages[0].text.startsWith("Ошибка подключения к БД - "));
    EXPECT_EQ(dialogs.messages[0].caption, "Ошибка");
    EXPECT_EQ(dialogs.messages[0].icon, MsgIcon::Warning);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->chooser()->count(), 0);
}

TEST_F(Windows, BranchRegistrationStoresOneBranchAndOpensTheMainWindow)
{
    exec("UPDATE T_TYPE_DB SET TYPE_DB = 1;");
    dm->connect();
    auto *reg = new AddBranchDialog(*dm);
    reg->show();
    EXPECT_EQ(reg->windowTitle(), "Форма № Кварнет (за 2014 год)");
    // The caption's line runs beside its text, never through it.
    auto *caption = reg->findChild<QLabel *>("cxLabel1");
    ASSERT_TRUE(caption);
    EXPECT_EQ(caption->frameShape(), QFrame::NoFrame);
    const QRect text(caption->mapTo(reg, QPoint(0, 0)), caption->size());
    int lines = 0;
    for (QFrame *f : reg->findChildren<QFrame *>())
        if (f->frameShape() == QFrame::HLine) {
            ++lines;
            EXPECT_FALSE(QRect(f->mapTo(reg, QPoint(0, 0)), f->size()).intersects(text));
        }
    EXPECT_EQ(lines, 2);

    reg->nameEditor()->setPlainText("   ");
    QTest::mouseClick(reg->saveButton(), Qt::LeftButton);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "Не введено наименование филиала.\r\nВведите полное наименование филиала.");
    EXPECT_EQ(dialogs.messages[0].icon, MsgIcon::Error);
    EXPECT_EQ(dm->conn().scalar("SELECT count(*) FROM T_INSTITUTION").toInt(), 0);

    reg->nameEditor()->clear();
    reg->nameEditor()->setFocus();
    QTest::keyClicks(reg->nameEditor(), "  Filial");
    QTest::keyClick(reg->nameEditor(), Qt::Key_Return);
    QTest::keyClicks(reg->nameEditor(), " N");
    EXPECT_EQ(reg->nameEditor()->toPlainText(), "  Filial N") << "Enter makes no line break";

    QTest::mouseClick(reg->saveButton(), Qt::LeftButton);
    reg->saveBranch();  // a second save, whatever starts it
    const auto rows = test::openDatabase(dir)->select("SELECT ID, PARENT_ID, NAME FROM T_INSTITUTION");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["ID"].toInt(), RegisteredBranchId);
    EXPECT_EQ(rows[0]["PARENT_ID"].toInt(), 0);
    EXPECT_EQ(rows[0]["NAME"].toString(), "  Filial N");
    MainWindow *main = openMainWindow();
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(main->isVisible());
    EXPECT_FALSE(reg->isVisible()) << "the registration leaves the screen to the main window";
    EXPECT_EQ(main->session().current()->id, RegisteredBranchId);

    QPointer<AddBranchDialog> guard(reg);
    main->close();
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull() || !guard->isVisible()) << "closing the main window closes the registration";
}

TEST_F(Windows, CancelStoresNothing)
{
    exec("UPDATE T_TYPE_DB SET TYPE_DB = 1;");
    dm->connect();
    auto *reg = new AddBranchDialog(*dm);
    reg->show();
    reg->nameEditor()->setPlainText("Филиал");
    QTest::mouseClick(reg->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(reg->isVisible());
    EXPECT_EQ(dm->conn().scalar("SELECT count(*) FROM T_INSTITUTION").toInt(), 0);
    EXPECT_EQ(openMainWindow(), nullptr);
}
