/*
 * Tests for the window that edits an organisation's details. The fixture copies the sample data
 * into a program folder and starts the data module. It then opens the window with recording
 * dialogs, a workspace context and a callback that counts closings. Helpers pick an organisation
 * through the chooser's tree as a user would, and move the focus away so an editor's value is
 * saved. They read what reached the database through a second connection. The tests cover what the
 * window shows, the branch commands of each installation kind, the input rules of the editors,
 * saving on leaving an editor and on closing, and failures.
 */
#include "model/Workspace.h"
#include "workspace/EditSession.h"
#include "platform/Decimal.h"
#include "support/WindowTestSupport.h"
#include "gui/dialogs/InstitutionChooser.h"
#include "gui/details/DetailsWindow.h"

#include <QAction>
#include <QCalendarWidget>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace kv;

namespace {

// Ids of the sample head organisation and of one of its branches; the tests below expect both in
// the sample data, with the head listed first.
constexpr long long kHead = 101500, kBranch = 101501;

struct DetailsWindowTest : testing::Test {
    test::RecordingDialogs dialogs;
    test::ProgramDir dir;
    std::unique_ptr<DataModule> dm;
    WorkspaceContext workspace;  // the installation kind: 0 a head organisation's
    // A guarded pointer: when the window has deleted itself it reads as null, and TearDown's
    // delete of null does nothing.
    QPointer<DetailsWindow> w;
    // Counts calls of the owner callback passed to the window; closing is expected to call it
    // exactly once.
    int closedCalls = 0;

    void SetUp() override
    {
        dir.addSamples();
        dm = dir.dataModule();
        // The start callback is ignored; the fixture only requires that start ends at the main
        // window, so the database is connected before any test opens the details window.
        ASSERT_EQ(dm->start([](DataModule::StartWindow) {}), DataModule::StartWindow::Main);
    }
    void TearDown() override
    {
        delete w.data();
        // Destroys objects queued with deleteLater while the data module and program folder still
        // exist, since those members go after TearDown returns.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void open()
    {
        w = new DetailsWindow(*dm, dialogs, workspace, [this] { ++closedCalls; });
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        // Focus moves between editors only in the active window (there may be no window
        // manager to activate it).
        QApplication::setActiveWindow(w);
    }
    // Chooses an organisation in the window's chooser as the user does: opens the tree and
    // clicks the organisation.
    void choose(long long id)
    {
        InstitutionChooser *c = w->chooser();
        // Stays -1 when the id is not in the chooser, which fails the assertion below instead of
        // clicking an invalid row.
        int index = -1;
        for (int i = 0; i < int(c->institutions().size()); ++i)
            if (c->institutions()[size_t(i)].id == id) index = i;
        ASSERT_GE(index, 0);
        // The tree must be shown before visualRect gives a usable row geometry for the click.
        c->showPopup();
        const QRect r = c->tree()->visualRect(c->treeIndex(index));
        QTest::mouseClick(c->tree()->viewport(), Qt::LeftButton, {}, r.center());
        // A click on a row must also close the tree, as a finished choice does.
        ASSERT_FALSE(c->isTreeShown());
        // The window's institution dataset follows the choice, so later editor reads refer to the
        // chosen organisation.
        ASSERT_EQ(w->institution().value(0, "ID").toInt64(), id);
    }
    QLineEdit *line(const char *field) { return qobject_cast<QLineEdit *>(w->editor(field)); }
    // Moves the focus from the editor to another one, as a click or Tab would.
    void leave(QWidget *editor)
    {
        // Picks Vedomst only when leaving Town itself, so the focus always moves to a different
        // editor and the leave really happens.
        QWidget *other = w->editor(editor == w->editor("Town") ? "Vedomst" : "Town");
        other->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(other->hasFocus());
    }
    db::Value stored(long long id, const char *field)
    {
        // Opens its own connection, so it sees only what the window wrote to the database, not
        // what an editor still holds. The field name is spliced into the text; the id is bound as
        // a parameter.
        return test::openDatabase(dir)->scalar(QStringLiteral("SELECT %1 FROM T_INSTITUTION WHERE ID = :ID").arg(field),
                                               {{":ID", id}});
    }
};

}  // namespace

TEST_F(DetailsWindowTest, ShowsTheFirstOrganisationWithItsLookups)
{
    open();
    EXPECT_EQ(w->windowTitle(), "Реквизиты");
    EXPECT_TRUE(dialogs.messages.empty());
    // The sample data holds three organisations.
    ASSERT_EQ(w->chooser()->count(), 3);
    EXPECT_EQ(w->institution().value(0, "ID").toInt64(), kHead);
    EXPECT_EQ(line("OKPO")->text(), "02681234");
    EXPECT_TRUE(qobject_cast<QPlainTextEdit *>(w->editor("NAME_FULL"))->toPlainText().startsWith("Государственное автономное"));
    auto *ter = qobject_cast<QComboBox *>(w->editor("TER"));
    EXPECT_FALSE(ter->isEnabled());
    EXPECT_EQ(ter->currentText(), "Республика Татарстан (Татарстан)");
    EXPECT_EQ(qobject_cast<QComboBox *>(w->editor("TYPE_OU"))->currentText(), "Профессиональная образовательная организация");
    EXPECT_EQ(qobject_cast<QComboBox *>(w->editor("STATUS_OPCK"))->count(), 2) << "the list of T_TITUL_RUMC";
    EXPECT_EQ(line("KPP")->maxLength(), 9);
    EXPECT_EQ(line("OGRN")->maxLength(), 13);
    EXPECT_EQ(line("NAME")->maxLength(), 255);
}

TEST_F(DetailsWindowTest, BranchButtonsAtAHeadInstallation)
{
    open();
    QAction *add = w->command(DetailsWindow::Command::AddBranch);
    QAction *del = w->command(DetailsWindow::Command::DeleteBranch);
    EXPECT_EQ(add->text(), "Добавить филиал");
    EXPECT_EQ(del->text(), "Удалить филиал");
    EXPECT_EQ(w->command(DetailsWindow::Command::Close)->text(), "Выйти");

    // The head organisation: its name is not edited here and it cannot be deleted.
    EXPECT_TRUE(add->isVisible());
    // The head organisation cannot be deleted, so its delete command stays hidden while it is
    // chosen.
    EXPECT_FALSE(del->isVisible());
    EXPECT_FALSE(w->editor("NAME")->isEnabled());

    choose(kBranch);
    EXPECT_TRUE(add->isVisible());
    EXPECT_TRUE(del->isVisible());
    EXPECT_TRUE(w->editor("NAME")->isEnabled());

    choose(kHead);
    EXPECT_FALSE(del->isVisible());
    EXPECT_FALSE(w->editor("NAME")->isEnabled());

    // The buttons only explain.
    add->trigger();
    del->trigger();
    ASSERT_EQ(dialogs.messages.size(), 2u);
    EXPECT_EQ(dialogs.messages[0].caption, "Ошибка");
    EXPECT_EQ(dialogs.messages[0].icon, MsgIcon::Warning);
    EXPECT_TRUE(dialogs.messages[0].text.startsWith("Запрещено добавление филиала.\r\n"));
    QString phone = Settings::defaultSupportPhone();
    // The message joins the phone's parts with no-break spaces, so the expected text makes the
    // same replacement.
    phone.replace(' ', QChar(0x00A0));
    EXPECT_TRUE(dialogs.messages[0].text.contains(phone)) << "the number is never broken across lines";
    EXPECT_TRUE(dialogs.messages[0].text.contains(Settings::defaultSupportEmail()));
    EXPECT_EQ(dialogs.messages[1].caption, "Сообщение");
    EXPECT_EQ(dialogs.messages[1].text, "Запрещено удаление филиала из списка.");
    EXPECT_EQ(dialogs.messages[1].icon, MsgIcon::Warning);
    // Neither command changed the table: still the three sample rows.
    EXPECT_EQ(test::openDatabase(dir)->scalar("SELECT count(*) FROM T_INSTITUTION").toInt(), 3);
}

TEST_F(DetailsWindowTest, NoBranchButtonsAtABranchInstallation)
{
    // A nonzero kind marks a branch installation; there the branch commands stay hidden and the
    // name is editable for every organisation.
    workspace.typeDb = 1;
    open();
    for (long long id : {kHead, kBranch}) {
        choose(id);
        EXPECT_FALSE(w->command(DetailsWindow::Command::AddBranch)->isVisible()) << id;
        EXPECT_FALSE(w->command(DetailsWindow::Command::DeleteBranch)->isVisible()) << id;
        EXPECT_TRUE(w->editor("NAME")->isEnabled()) << id;
    }
}

TEST_F(DetailsWindowTest, InputFiltersOfCodesAndTelephones)
{
    open();
    struct Case {
        const char *field;
        const char *expected;  // what remains of the typed "a1 (2)-b"
    };
    // From "a1 (2)-b", code fields keep digits and spaces ("1 2"), telephones also keep brackets
    // and hyphens ("1 (2)-"), and Town and Vedomst take everything.
    const Case cases[] = {
        {"OKOGU", "1 2"}, {"OKPO", "1 2"}, {"OKATO", "1 2"}, {"OKFS", "1 2"}, {"OKOPF", "1 2"},
        {"OGRN", "1 2"},  {"KPP", "1 2"},  {"INN", "1 2"},   {"Leader_Tel", "1 (2)-"}, {"Responsible_Tel", "1 (2)-"},
        {"Town", "a1 (2)-b"}, {"Vedomst", "a1 (2)-b"},
    };
    for (const Case &c : cases) {
        QLineEdit *e = line(c.field);
        ASSERT_TRUE(e) << c.field;
        e->setFocus();
        e->clear();
        for (char ch : std::string("a1 (2)-b")) QTest::keyClick(e, ch);
        EXPECT_EQ(e->text(), c.expected) << c.field;
        QTest::keyClick(e, Qt::Key_Backspace);
        // Backspace must not be filtered out: each field loses exactly one character.
        EXPECT_EQ(e->text().size(), QString(c.expected).size() - 1) << "Backspace passes in " << c.field;
    }
}

TEST_F(DetailsWindowTest, MemosMakeNoLineBreakOnEnter)
{
    open();
    for (const char *field : {"POST", "NAME_FULL"}) {
        auto *memo = qobject_cast<QPlainTextEdit *>(w->editor(field));
        memo->setFocus();
        memo->clear();
        QTest::keyClicks(memo, "ab");
        QTest::keyClick(memo, Qt::Key_Return);
        QTest::keyClick(memo, Qt::Key_Enter);
        QTest::keyClicks(memo, "c");
        // Both Return and Enter are swallowed, so "ab", two Enter keys and "c" give "abc".
        EXPECT_EQ(memo->toPlainText(), "abc") << field;
    }
    auto *full = qobject_cast<QPlainTextEdit *>(w->editor("NAME_FULL"));
    full->clear();
    full->insertPlainText(QString(600, QChar(u'я')));
    // 600 inserted characters are cut to the memo's limit of 500.
    EXPECT_EQ(full->toPlainText().size(), 500);
}

TEST_F(DetailsWindowTest, EachDetailIsSavedWhenItsEditorIsLeft)
{
    open();
    choose(kBranch);
    QLineEdit *okpo = line("OKPO");
    const QString before = stored(kBranch, "OKPO").toString();
    okpo->setFocus();
    okpo->selectAll();
    QTest::keyClicks(okpo, "7654321");
    // Typing alone writes nothing; only the leave below saves the field.
    EXPECT_EQ(stored(kBranch, "OKPO").toString(), before) << "not saved before the editor is left";
    leave(okpo);
    EXPECT_EQ(stored(kBranch, "OKPO").toString(), "7654321");

    auto *full = qobject_cast<QPlainTextEdit *>(w->editor("NAME_FULL"));
    full->setFocus();
    full->selectAll();
    QTest::keyClicks(full, "New full name");
    leave(full);
    EXPECT_EQ(stored(kBranch, "NAME_FULL").toString(), "New full name");

    // A cleared text is stored as no value.
    QLineEdit *site = line("Website");
    site->setFocus();
    site->clear();
    leave(site);
    // An emptied editor stores NULL, not an empty string.
    EXPECT_TRUE(stored(kBranch, "Website").isNull());
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(DetailsWindowTest, AClearedNameIsRestoredWithAMessage)
{
    open();
    choose(kBranch);
    QLineEdit *name = line("NAME");
    const QString before = name->text();
    name->setFocus();
    name->clear();
    leave(name);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].caption, "Ошибка");
    EXPECT_EQ(dialogs.messages[0].text,
              "Наименование образовательной организации не введено.\r\nВведите наименование образовательного учреждения.");
    EXPECT_EQ(dialogs.messages[0].icon, MsgIcon::Error);
    // The cleared name is put back in the editor, the database keeps it, and the dataset holds no
    // pending change.
    EXPECT_EQ(name->text(), before);
    EXPECT_EQ(stored(kBranch, "NAME").toString(), before);
    EXPECT_FALSE(w->institution().isModified());

    // A new name is saved.
    name->setFocus();
    name->selectAll();
    QTest::keyClicks(name, "Branch one");
    leave(name);
    EXPECT_EQ(stored(kBranch, "NAME").toString(), "Branch one");
    // A non-empty name saves with no further message.
    EXPECT_EQ(dialogs.messages.size(), 1u);
}

TEST_F(DetailsWindowTest, ActingHeadCheckBoxEnablesItsEditors)
{
    open();
    auto *check = qobject_cast<QCheckBox *>(w->editor("ZamLeader_Check"));
    ASSERT_FALSE(check->isChecked());
    for (const char *field : {"ZamLeader_Position", "ZamLeader_Fio"}) {
        EXPECT_FALSE(w->editor(field)->isEnabled()) << field;
        EXPECT_FALSE(w->label(field)->isEnabled()) << field;
    }
    check->setFocus();
    check->click();
    for (const char *field : {"ZamLeader_Position", "ZamLeader_Fio"}) {
        EXPECT_TRUE(w->editor(field)->isEnabled()) << field;
        EXPECT_TRUE(w->label(field)->isEnabled()) << field;
    }
    QLineEdit *fio = line("ZamLeader_Fio");
    fio->setFocus();
    QTest::keyClicks(fio, "Acting Head");
    leave(fio);
    // The checked box is stored along with the name typed into the editor it enabled.
    EXPECT_EQ(stored(kHead, "ZamLeader_Check").toInt(), 1);
    EXPECT_EQ(stored(kHead, "ZamLeader_Fio").toString(), "Acting Head");

    // Unchecking disables the editors at once; the values stay stored.
    check->setFocus();
    check->click();
    EXPECT_FALSE(fio->isEnabled());
    EXPECT_FALSE(w->label("ZamLeader_Fio")->isEnabled());
    leave(check);
    EXPECT_EQ(stored(kHead, "ZamLeader_Check").toInt(), 0);
    // Unchecking clears only the flag; the acting head's name stays in the database.
    EXPECT_EQ(stored(kHead, "ZamLeader_Fio").toString(), "Acting Head");
}

TEST_F(DetailsWindowTest, TheDateCanBeEmpty)
{
    open();
    auto *date = qobject_cast<QDateEdit *>(w->editor("Data"));
    ASSERT_TRUE(date);
    date->setFocus();
    date->setDate(QDate(2023, 4, 1));
    leave(date);
    EXPECT_EQ(stored(kHead, "Data").toString(), "2023-04-01");

    date->setFocus();
    // Delete empties the whole date, and leaving the editor then stores NULL.
    QTest::keyClick(date, Qt::Key_Delete);
    EXPECT_TRUE(date->text().trimmed().isEmpty());
    leave(date);
    EXPECT_TRUE(stored(kHead, "Data").isNull());
}

// The tests run under LANG=C.UTF-8: the calendar of the date editor is Russian all the same,
// and the program's own numbers keep their own separator and no digit grouping.
TEST_F(DetailsWindowTest, TheDateCalendarIsRussianWhateverTheSystemLanguage)
{
    // Fails at once under a Russian system language, where the check below would prove nothing.
    ASSERT_EQ(qgetenv("LC_ALL"), QByteArray("C.UTF-8")) << "the test needs a non-Russian system language";
    open();
    auto *date = qobject_cast<QDateEdit *>(w->editor("Data"));
    ASSERT_TRUE(date);
    date->setDate(QDate(2023, 10, 5));
    QCalendarWidget *calendar = date->calendarWidget();
    ASSERT_TRUE(calendar);
    calendar->setSelectedDate(QDate(2023, 10, 5));
    calendar->show();
    // Looks the month button and the day table up by the object names QCalendarWidget gives its
    // inner widgets.
    auto *month = calendar->findChild<QToolButton *>(QStringLiteral("qt_calendar_monthbutton"));
    ASSERT_TRUE(month);
    EXPECT_EQ(month->text().toLower(), QStringLiteral("октябрь"));
    // The first row of the month view holds the names of the week days, Monday first.
    auto *view = calendar->findChild<QTableView *>(QStringLiteral("qt_calendar_calendarview"));
    ASSERT_TRUE(view);
    QStringList days;
    for (int c = 0; c < view->model()->columnCount(); ++c)
        days << view->model()->index(0, c).data().toString().toLower();
    EXPECT_TRUE(days.contains(QStringLiteral("пн")) && days.contains(QStringLiteral("вс"))) << days.join(' ').toStdString();

    // The default locale formats short dates as Russian, whatever LC_ALL says.
    EXPECT_EQ(QLocale().toString(QDate(2023, 10, 5), QLocale::ShortFormat), QStringLiteral("05.10.2023"));
    // The locale would group the digits ("12 345,5"); the program's own texts never do.
    EXPECT_EQ(decimal::format(12345.5, QStringLiteral("0.0"), QLatin1Char(',')), QStringLiteral("12345,5"));
}

TEST_F(DetailsWindowTest, DigitsTypedIntoAnUnselectedPartOfTheDateReplaceIt)
{
    open();
    auto *date = qobject_cast<QDateEdit *>(w->editor("Data"));
    ASSERT_TRUE(date);
    auto *text = date->findChild<QLineEdit *>();
    ASSERT_TRUE(text);
    date->setFocus();
    date->setDate(QDate(2023, 4, 1));
    struct Case {
        int cursor;
        const char *typed;
        QDate expected;
    };
    // The date edit shows "01.04.2023": cursor 0 and 1 fall in the day, 3 in the month, 6 in the
    // year. The cases chain, so the month case keeps day 7 from the case before it and gives 7
    // November.
    const Case cases[] = {
        {0, "15", QDate(2023, 4, 15)},   // day: the cursor before it, nothing selected
        {1, "07", QDate(2023, 4, 7)},    // day: the cursor inside it
        {3, "11", QDate(2023, 11, 7)},   // month
        {6, "2024", QDate(2024, 11, 7)}, // year
    };
    for (const auto &c : cases) {
        // Clears any selection so the digits go into a section that holds only the cursor.
        text->deselect();
        text->setCursorPosition(c.cursor);
        QTest::keyClicks(date, c.typed);
        EXPECT_EQ(date->date(), c.expected) << c.typed;
    }
    leave(date);
    EXPECT_EQ(stored(kHead, "Data").toString(), "2024-11-07");
}

TEST_F(DetailsWindowTest, ClosingSavesReconnectsAndCallsTheOwnerBack)
{
    // Opening disconnects the main connection (closing the edit session's datasets on it) and
    // connects again.
    EditSession edits(*dm, workspace);
    // A dataset opened on the main connection before the window opens; its closing shows that
    // opening the window reconnected.
    edits.founders().open(dm->conn(), "SELECT * FROM T_LIST_UCH");
    open();
    EXPECT_FALSE(edits.founders().isOpen());
    EXPECT_TRUE(dm->conn().isOpen());

    // A drop-down choice is pending until the window closes.
    auto *status = qobject_cast<QComboBox *>(w->editor("STATUS_OU"));
    status->setCurrentIndex(2);
    // setCurrentIndex does not emit activated, so the signal is sent by hand, as a user's choice
    // would send it.
    emit status->activated(2);
    QLineEdit *town = line("Town");
    town->setFocus();
    town->selectAll();
    QTest::keyClicks(town, "Kazan");
    // The owner is not called while the window is open, even with changes pending.
    EXPECT_EQ(closedCalls, 0);

    w->command(DetailsWindow::Command::Close)->trigger();
    EXPECT_EQ(closedCalls, 1);
    // Item 2 is stored as the value 3: the database gets the item's code, not its position in the
    // list.
    EXPECT_EQ(stored(kHead, "STATUS_OU").toInt(), 3);
    EXPECT_EQ(stored(kHead, "Town").toString(), "Kazan") << "the editor being left when the window closes is saved";
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The window schedules its own deletion on close; once deferred deletes run, the guarded
    // pointer is null.
    EXPECT_TRUE(w.isNull()) << "the window frees itself";
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(DetailsWindowTest, AConnectionFailureIsShownAndTheWindowStays)
{
    dm->disconnect();
    // With the connection closed and the database file deleted, the connection made on opening
    // fails.
    QFile::remove(dir.file("kvarnetdb.mdb"));
    open();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].caption, "Ошибка");
    EXPECT_TRUE(dialogs.messages[0].text.startsWith("Ошибка подключения к БД - "));
    EXPECT_EQ(dialogs.messages[0].icon, MsgIcon::Warning);
    EXPECT_TRUE(w->isVisible());
    // After the failure the editors and the chooser stay empty instead of showing old data.
    EXPECT_TRUE(line("OKPO")->text().isEmpty());
    EXPECT_EQ(w->chooser()->count(), 0);
}

TEST_F(DetailsWindowTest, TheWheelOverAnUnfocusedDropDownChangesNothing)
{
    open();
    auto *status = qobject_cast<QComboBox *>(w->editor("STATUS_OU"));
    ASSERT_NE(status, nullptr);
    ASSERT_GT(status->count(), 1);
    const long long id = w->institution().value(0, "ID").toInt64();
    const db::Value before = stored(id, "STATUS_OU");
    const int index = status->currentIndex();
    // Without wheel focus, a wheel turn cannot first move the focus to the drop-down and then
    // change it.
    EXPECT_NE(status->focusPolicy(), Qt::WheelFocus) << "the wheel does not give it the focus";
    w->editor("Town")->setFocus(Qt::TabFocusReason);
    auto wheel = [status](int delta) {
        const QPointF at = status->rect().center();
        QWheelEvent e(at, status->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(status, &e);
    };
    // Index 0 has no item above it, so the turn goes down there and up elsewhere; either way a
    // change would be possible if the wheel were handled.
    wheel(index > 0 ? 120 : -120);  // one notch towards an item that exists
    EXPECT_EQ(status->currentIndex(), index) << "a drop-down without the focus ignores the wheel";
    w->close();
    // Closing saves nothing new, so the stored status still equals the value read before the turn.
    EXPECT_EQ(stored(id, "STATUS_OU"), before);
}

TEST_F(DetailsWindowTest, AValueTheDatabaseRefusesIsNamedAndTheWindowStillCloses)
{
    open();
    const long long id = w->institution().value(0, "ID").toInt64();
    const db::Value before = stored(id, "POST");
    DataSet &inst = w->institution();
    // Writes straight into the dataset, bypassing the editor, a value the test expects the
    // database to refuse when the window saves on close.
    inst.setValue(0, inst.fieldIndex("POST"), QString(300, QLatin1Char('a')));
    w->close();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    // The message names the field by its caption on the form, not by its column name.
    EXPECT_TRUE(dialogs.messages[0].text.startsWith("Не удалось сохранить значение поля «Почтовый адрес»"))
        << dialogs.messages[0].text.toStdString();
    // The failed save does not stop the closing: the window is gone or hidden, the owner is called
    // once, and the old value is kept.
    EXPECT_FALSE(w && w->isVisible());
    EXPECT_EQ(closedCalls, 1);
    EXPECT_EQ(stored(id, "POST"), before);
}
