// Qt's own texts (standard buttons, editors' context menus) are Russian.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

// Cancel on a standard box and the line edit's context menu must read in Russian. Menu texts have
// the & mnemonic and the shortcut after the tab dropped, so a text like &Копировать, a tab, Ctrl+C
// compares as Копировать.
TEST(Translations, QtStandardTextsAreRussian)
{
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QStringLiteral("Отмена"));

    QLineEdit edit;
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList texts;
    for (const QAction *a : menu->actions())
        if (!a->isSeparator()) texts << a->text().remove(QLatin1Char('&')).section(QLatin1Char('\t'), 0, 0);
    EXPECT_TRUE(texts.contains(QStringLiteral("Копировать"))) << texts.join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("Вставить"))) << texts.join(QStringLiteral(", ")).toStdString();
}

// The tests run under LANG=C.UTF-8 and LC_ALL=C.UTF-8: the file dialog's folder type and dates
// are Russian all the same, while the environment and the C library's number conversions (which
// the program's file writers and the programs it starts rely on) keep the user's setting.
TEST(Translations, FileDialogIsRussianUnderAnyLanguageAndTheEnvironmentStays)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Отчеты")));
    QFile file(dir.filePath(QStringLiteral("a.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("12345");
    file.close();

    // The non-native dialog builds its own QFileSystemModel, which findChild can then reach.
    QFileDialog dialog(nullptr, QString(), dir.path());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    auto *model = dialog.findChild<QFileSystemModel *>();
    ASSERT_TRUE(model);
    const QModelIndex folder = model->index(dir.filePath(QStringLiteral("Отчеты")));
    // The model fills in the background. The loop waits up to 500 rounds of 10 ms, about five
    // seconds, for both the folder and the file to be listed.
    for (int i = 0; i < 500 && model->rowCount(folder.parent()) < 2; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    ASSERT_EQ(model->rowCount(folder.parent()), 2);
    EXPECT_EQ(model->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Тип"));
    EXPECT_EQ(folder.siblingAtColumn(2).data().toString(), QStringLiteral("Папка"));
    const QString date = folder.siblingAtColumn(3).data().toString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d$")).match(date).hasMatch())
        << date.toStdString();
    const QString size = model->index(dir.filePath(QStringLiteral("a.txt"))).siblingAtColumn(1).data().toString();
    EXPECT_TRUE(size.contains(QStringLiteral("байт"))) << size.toStdString();
    EXPECT_EQ(QLocale::system().decimalPoint(), QStringLiteral(","));
    EXPECT_EQ(QLocale().decimalPoint(), QStringLiteral(","));

    // Checks that the translation left the process alone: LC_ALL is still C.UTF-8 and LANGUAGE is
    // unset. printf, strtod, ostream and QString::number all use a point, so 2.5 prints as 2.50 or
    // 2.5, unlike the comma QLocale reports above.
    EXPECT_EQ(qgetenv("LC_ALL"), QByteArray("C.UTF-8"));
    EXPECT_FALSE(qEnvironmentVariableIsSet("LANGUAGE"));
    char printed[32];
    std::snprintf(printed, sizeof printed, "%.2f", 2.5);
    EXPECT_STREQ(printed, "2.50");
    EXPECT_EQ(std::strtod("2.5", nullptr), 2.5);
    std::ostringstream stream;
    stream << 2.5;
    EXPECT_EQ(stream.str(), "2.5");
    EXPECT_EQ(QString::number(2.5), QStringLiteral("2.5"));
}
