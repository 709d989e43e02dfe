#pragma once
// A test fixture with the main window open on a program folder whose samples were
// imported at the first start.

#include "support/WindowTestSupport.h"
#include "gui/mainwindow/MainWindow.h"

#include <QApplication>
#include <QPointer>

#include <ostream>

#include <gtest/gtest.h>

namespace kv {

// A command is named by its object name in a test's messages.
inline std::ostream &operator<<(std::ostream &out, Command c) { return out << commandName(c); }

}  // namespace kv

namespace kv::test {

// Starts the program on the folder (first-start imports included) and returns its main window.
inline MainWindow *startMainWindow(const ProgramDir &dir, std::unique_ptr<DataModule> &dm)
{
    dm = dir.dataModule();
    MainWindow *window = nullptr;
    dm->start([&](DataModule::StartWindow) {
        window = new MainWindow(*dm);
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
        w = startMainWindow(dir, dm);
        ASSERT_TRUE(w);
        ASSERT_TRUE(dialogs.messages.empty()) << dialogs.messages[0].text.toStdString();
    }
    void TearDown() override
    {
        delete w.data();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    RecordingDialogs dialogs;
    ProgramDir dir;
    std::unique_ptr<DataModule> dm;
    QPointer<MainWindow> w;
};

}  // namespace kv::test
