// The windows follow the description of the form they are handed: another year, the founders
// in another section and one more dictionary section, made from a changed copy of the
// program's own form files and of the form's sections in the database.

#include "gui/grid/SectionGrid.h"
#include "model/Form.h"
#include "support/MainWindowFixture.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kv;

namespace {

// The program's own form file, with each pair's first text replaced by its second.
QByteArray changedFormFile(const QString &name, const std::vector<std::pair<QByteArray, QByteArray>> &changes)
{
    QFile f(QStringLiteral(":/form/") + name);
    if (!f.open(QIODevice::ReadOnly)) ADD_FAILURE() << "no form file " << name.toStdString();
    QByteArray text = f.readAll();
    for (const auto &[from, to] : changes) {
        EXPECT_TRUE(text.contains(from)) << name.toStdString() << ": " << from.toStdString();
        text.replace(from, to);
    }
    return text;
}

struct HandedForm : test::MainWindowTest {
    void SetUp() override
    {
        // Next year's form: the school year 2030/31, the founders listed in section 1.3 (a page
        // built from the description until now) and section 2.2.9 a dictionary section with
        // its free rows and total rows; section 1.4 becomes a page built from the description.
        QTemporaryDir files;
        ASSERT_TRUE(QDir(files.path()).mkpath(QStringLiteral("form")));
        const auto write = [&files](const QString &name, const QByteArray &text) {
            QFile f(files.filePath(QStringLiteral("form/") + name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(text);
        };
        write(QStringLiteral("form.rules"), changedFormFile(QStringLiteral("form.rules"), {{"| 670 | 2022 |", "| 670 | 2030 |"}}));
        write(QStringLiteral("sections.rules"),
              changedFormFile(QStringLiteral("sections.rules"),
                              {{"| 4 | 1.4 | PC_ADD_UCH |", "| 3 | 1.3 | PC_ADD_UCH |"},
                               {"| 4 | Учредитель |", "| 3 | Учредитель |"},
                               {"founders\n| Section |\n| 4 |", "founders\n| Section |\n| 3 |"},
                               {"| 19 | 2.2.8 | | four | no | no |\n", "| 19 | 2.2.8 | | four | no | no |\n| 20 | 2.2.9 | | | no | no |\n"},
                               {"| 22 | ППССЗ (интегр-ые), стр.01 |",
                                "| 20 | Пробная, стр.01 | 1 | specialties | yes | yes |\n"
                                "| 20 | Итоговые строки | totals | | yes | yes |\n"
                                "| 22 | ППССЗ (интегр-ые), стр.01 |"}}));
        for (const char *same : {"totals.rules", "exempt.rules", "grids.rules"})
            write(QString::fromLatin1(same), changedFormFile(QString::fromLatin1(same), {}));
        form = std::make_shared<const form::Form>(form::loadForm(files.path()));

        dir.addSamples();
        test::openDatabase(dir)->execScript(
            "UPDATE T_SECTION SET ID_TYPE = CASE ID_SECTION WHEN 4 THEN 2 ELSE 1 END WHERE ID_FORM = 670 AND ID_SECTION IN (3, 4, 20);");
        w = test::startMainWindow(dir, dm, services, form);
        ASSERT_TRUE(w);
        ASSERT_TRUE(dialogs.messages.empty()) << dialogs.messages[0].text.toStdString();
    }

    // A child of the main window by its object name; null when there is none.
    template <typename T = QWidget>
    T *part(const QString &name, const QWidget *in = nullptr) const
    {
        return (in ? in : static_cast<const QWidget *>(w.data()))->findChild<T *>(name);
    }
    static QStringList tabs(const QTabWidget *t)
    {
        QStringList out;
        for (int i = 0; t && i < t->count(); ++i) out << t->tabText(i);
        return out;
    }

    std::shared_ptr<const form::Form> form;
};

}  // namespace

TEST_F(HandedForm, TheCaptionAndTheAboutBoxTellItsYear)
{
    EXPECT_EQ(w->windowTitle(), "Форма № Кварнет (за 2030/2031 уч.г.)");

    auto *about = part<QAction>(QLatin1String(commandName(Command::About)));
    ASSERT_NE(about, nullptr);
    QString title;
    QTimer::singleShot(0, [&title] {
        if (QWidget *box = QApplication::activeModalWidget()) {
            if (const auto *label = box->findChild<QLabel *>("lblTitle")) title = label->text();
            box->close();
        }
    });
    about->trigger();
    EXPECT_EQ(title, "Программное обеспечение Кварнет (за 2030/31 уч.г.)");
}

TEST_F(HandedForm, TheFoundersPageIsTheSectionItNames)
{
    const QTabWidget *sections = part<QTabWidget>("cxPageControl1");
    ASSERT_NE(sections, nullptr);
    ASSERT_EQ(sections->count(), 59);
    EXPECT_EQ(sections->tabText(2), "Раздел 1.3");
    EXPECT_EQ(sections->tabText(3), "Раздел 1.4");

    choose(kHead);
    open(3);
    QWidget *sheet = part("TS_1_3");
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sections->currentWidget(), sheet);
    EXPECT_EQ(part("TS_1_4"), nullptr) << "section 1.4 has no designed page";
    const auto *heading = part<QLabel>("lblHeading_3", sheet);
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->text(), "1.3. Сведения о реализуемых образовательных программах");
    EXPECT_EQ(tabs(part<QTabWidget>("PC_ADD_UCH", sheet)), QStringList{"Учредитель"});

    // Its buttons and list work there.
    auto *add = part<QPushButton>("Button5", sheet);
    auto *remove = part<QPushButton>("Button6", sheet);
    const auto *list = part<SectionGrid>("DBGrid_UCH", sheet);
    ASSERT_TRUE(add && remove && list);
    EXPECT_EQ(add->text(), "Добавить");
    EXPECT_EQ(remove->text(), "Удалить");
    const int before = list->model()->rowCount();
    add->click();
    EXPECT_EQ(list->model()->rowCount(), before + 1) << "a founder added on the founders' page";
    ASSERT_TRUE(dialogs.messages.empty()) << dialogs.messages[0].text.toStdString();

    // Section 1.4 is a page like the other described ones, without the founders' parts.
    open(4);
    QWidget *generic = part("cxTab4");
    ASSERT_NE(generic, nullptr);
    EXPECT_EQ(part<QPushButton>("Button5", generic), nullptr);
    EXPECT_NE(part<SectionGrid>("DBGrid_4", generic), nullptr);

    // A branch does not list founders: their page is closed to it.
    choose(kBranch);
    open(3);
    EXPECT_FALSE(sheet->isEnabled());
    open(4);
    EXPECT_TRUE(generic->isEnabled());
}

TEST_F(HandedForm, AnAddedDictionarySectionHasItsPageAndSubPages)
{
    const QTabWidget *sections = part<QTabWidget>("cxPageControl1");
    ASSERT_NE(sections, nullptr);
    EXPECT_EQ(sections->tabText(19), "Раздел 2.2.9");
    EXPECT_EQ(part("cxTab20"), nullptr) << "section 2.2.9 is not built from the description";

    choose(kHead);
    open(20, 0);
    QWidget *sheet = part("TS_2_2_9");
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sections->currentWidget(), sheet);
    const auto *heading = part<QLabel>("lblHeading_20", sheet);
    ASSERT_NE(heading, nullptr);
    EXPECT_TRUE(heading->text().startsWith("2.2.9. ")) << heading->text().toStdString();
    const auto *subPages = part<QTabWidget>("PC_2_2_9", sheet);
    EXPECT_EQ(tabs(subPages), (QStringList{"Пробная, стр.01", "Итоговые строки"}));
    ASSERT_EQ(subPages->currentIndex(), 0);
    EXPECT_EQ(part<RadioGroup>("RadioGroup_20", sheet), nullptr) << "no forms of study";
    EXPECT_TRUE(w->findChild<QLabel *>("PanelInfo")->text().startsWith("Раздел 2.2.9"));
    // Each sub-page has its grid, named after the section's number.
    EXPECT_NE(part<QTableView>("DBGrid_R_2_2_9_STR01", sheet), nullptr);
    EXPECT_NE(part<QTableView>("DBGrid_R_2_2_9_ALL", sheet), nullptr);
    // Its free rows are picked from the book the description names.
    ReferenceBookWindow book(parts(w).session(), dialogs, w);
    book.show();
    EXPECT_EQ(book.windowTitle(), "Справочник специальностей");
    ASSERT_TRUE(dialogs.messages.empty()) << dialogs.messages[0].text.toStdString();
}
