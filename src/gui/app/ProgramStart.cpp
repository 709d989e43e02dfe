#include "gui/app/ProgramStart.h"

#include "checks/RuleBook.h"
#include "exchange/UpdateCheck.h"
#include "gui/dialogs/AddBranchDialog.h"
#include "gui/mainwindow/MainWindow.h"
#include "gui/platform/WindowServices.h"
#include "gui/platform/WaitNote.h"
#include "platform/Hyphenation.h"
#include "platform/Settings.h"
#include "reports/SoftControl.h"
#include "startup/DataModule.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLayout>
#include <QTimer>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>

namespace kv {

WindowServices programServices(Dialogs &dialogs, Shell &shell, Printer &printer)
{
    return {dialogs, shell, printer,
            [](exchange::UpdateMode mode, const exchange::UpdateContext &context, const Confirm &confirm) {
                return exchange::checkUpdate(mode, context, confirm);
            },
            &checks::RuleBook::builtIn};
}

std::unique_ptr<DataModule> prepareProgram(const QString &programDir)
{
    auto dm = std::make_unique<DataModule>(programDir, Settings::load(programDir));
    dm->setBusyWaitNotifier(databaseWaitNotifier());
    dm->beginOpening();
    return dm;
}

int runProgram(const QString &programDir, WindowServices &services, RunEnd end)
{
    const std::unique_ptr<DataModule> dm = prepareProgram(programDir);
    return runProgram(*dm, services, end);
}

int runProgram(DataModule &dm, WindowServices &services, RunEnd end)
{
    Dialogs &dialogs = services.dialogs;
    // The fonts are read (the desktop's font configuration) while the database key is
    // derived: the first window needs both. So are the fonts that stand in for the window's
    // and the command bar's (for Cyrillic and Latin text) where they lack a letter: the font
    // database keeps that choice for every thread, and making it is most of the cost of a
    // font's first use.
    auto fonts = std::async(std::launch::async, [used = std::array{MainWindow::windowFont(), QApplication::font("QMenuBar")}] {
        QFontDatabase::families();
        for (const QFont &f : used) (void)QFontMetrics(f).horizontalAdvance(QStringLiteral("Раздел 1 Section"));
    });
    // So are the hyphenation patterns, which the first page's column titles need (they are
    // looked for in the core library's folder).
    auto patterns = std::async(std::launch::async, [] { (void)Hyphenation::russian(); });
    // So are the command bar's pictures, while the window makes its other parts.
    const MainWindow::CommandPictures pictures = MainWindow::preloadCommandPictures();
    // The rule files (control and soft rules) are read and checked once the first window is on
    // the screen, so that they take nothing from its start; a broken one is reported as soon as
    // they are read, unless a command that needed them has told it already.
    std::future<std::exception_ptr> rules;
    const auto readRules = [&rules, &services] {
        rules = std::async(std::launch::async, [controlRules = services.controlRules]() -> std::exception_ptr {
            try {
                controlRules();
                reports::softRules();
                return nullptr;
            } catch (...) {
                return std::current_exception();
            }
        });
    };
    const auto reportRules = [&rules, &dialogs] {
        if (const std::exception_ptr broken = rules.get(); broken && !alreadyShown(dialogs, broken))
            showException(dialogs, broken);
    };

    // The main window is made while the database is opened (most starts open it); it is shown
    // only when the start-up decision asks for it, and dropped unseen otherwise.
    std::unique_ptr<MainWindow> prepared;
    const auto createWindow = [&dm, &services, &prepared, &pictures](DataModule::StartWindow w) {
        if (w == DataModule::StartWindow::Main) {
            auto *main = prepared ? prepared.release() : new MainWindow(dm, services, nullptr, pictures);
            main->prepareFirstShow();
            // A window that cannot read the form description is a failed start.
            if (const std::exception_ptr failure = main->takeFirstShowFailure()) {
                delete main;
                std::rethrow_exception(failure);
            }
            main->show();
        } else {
            prepared.reset();
            const auto openMain = [&dm, &services, pictures]() -> QWidget * {
                return new MainWindow(dm, services, nullptr, pictures);
            };
            (new AddBranchDialog(dm, services.dialogs, openMain))->show();
        }
    };
    // The decision alone tells whether a window opened: a window whose construction
    // failed has been destroyed, and a failed start is told here.
    DataModule::StartWindow opened = DataModule::StartWindow::None;
    try {
        opened = dm.start(createWindow, [&dm, &services, &prepared, &pictures] {
            prepared = std::make_unique<MainWindow>(dm, services, nullptr, pictures);
            // Its layout is worked out now (the fonts of its parts found), not when it is shown.
            prepared->layout()->activate();
        });
    } catch (...) {
        showException(dialogs, std::current_exception());
    }
    prepared.reset();
    fonts.wait();
    patterns.wait();
    if (opened == DataModule::StartWindow::None) {
        readRules();
        reportRules();
        dm.disconnect();
        return FailedStartExitCode;
    }
    QTimer::singleShot(0, [&] {
        readRules();
        // Polled, so that the window takes events while the rules are read.
        auto *poll = new QTimer(qApp);
        QObject::connect(poll, &QTimer::timeout, poll, [poll, &rules, reportRules] {
            if (rules.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
            poll->deleteLater();
            poll->stop();
            reportRules();
        });
        poll->start(20);
    });
    const int code = QApplication::exec();
    dm.disconnect();
    if (end == RunEnd::EndProcess && !QGuiApplication::clipboard()->ownsClipboard()) {
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}

}  // namespace kv
