#include "gui/platform/FirstDrawn.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace kv {

namespace {

// A window whose native window a test can drop and make anew, as a window manager's or a
// screen's change may have Qt do.
class Window final : public QWidget {
public:
    Window() { resize(200, 100); }
    void remakeNativeWindow()
    {
        destroy();
        create();
    }
};

// Takes every exposure event of a native window before anyone else sees it.
class ExposureThief final : public QObject {
public:
    bool eventFilter(QObject *, QEvent *event) override { return event->type() == QEvent::Expose; }
};

// The orders of a window's exposure that a busy or slow window manager produces; each must
// have the watch tell exactly once, with the window on the screen.
struct Order {
    const char *name;
    std::function<void(Window &, const std::function<void()> &watch)> run;
};

void showExposed(Window &w)
{
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
}

// Lets the event loop run for a while, long enough for every queued call and a few looks.
void settle() { QTest::qWait(400); }

}  // namespace

TEST(FirstDrawn, TellsExactlyOnceWhateverTheOrderOfTheExposure)
{
    const Order orders[] = {
        {"exposed before the watch is set",
         [](Window &w, const auto &watch) {
             showExposed(w);
             settle();
             watch();
         }},
        {"exposed after the watch, at once", [](Window &w, const auto &watch) {
             watch();
             showExposed(w);
         }},
        {"exposed late",
         [](Window &w, const auto &watch) {
             w.winId();
             watch();
             settle();
             showExposed(w);
         }},
        {"hidden and exposed again",
         [](Window &w, const auto &watch) {
             watch();
             showExposed(w);
             settle();
             w.hide();
             settle();
             showExposed(w);
         }},
        {"the exposure event never reaches the watch",
         [](Window &w, const auto &watch) {
             w.winId();
             watch();
             ExposureThief thief;
             w.windowHandle()->installEventFilter(&thief);
             w.show();
             ASSERT_TRUE(QTest::qWaitFor([&] { return w.windowHandle()->isExposed(); }));
             settle();
             w.windowHandle()->removeEventFilter(&thief);
         }},
        {"the native window made anew before the exposure",
         [](Window &w, const auto &watch) {
             w.winId();
             watch();
             w.remakeNativeWindow();
             settle();
             showExposed(w);
         }},
        {"the native window made anew while its exposure is on its way",
         [](Window &w, const auto &watch) {
             watch();
             w.show();
             w.remakeNativeWindow();
             w.hide();
             showExposed(w);
         }},
    };
    for (const Order &order : orders) {
        SCOPED_TRACE(order.name);
        auto w = std::make_unique<Window>();
        int told = 0;
        bool exposedWhenTold = false;
        order.run(*w, [&told, &exposedWhenTold, window = w.get()] {
            whenFirstDrawn(window, [&told, &exposedWhenTold, window] {
                ++told;
                exposedWhenTold = window->isVisible() && window->windowHandle() && window->windowHandle()->isExposed();
            });
        });
        if (!QTest::qWaitFor([&] { return told > 0; }, 5000)) {
            ADD_FAILURE() << "never told";
            continue;
        }
        settle();
        EXPECT_EQ(told, 1);
        EXPECT_TRUE(exposedWhenTold);
        // Exposures that come afterwards tell nothing more.
        w->hide();
        showExposed(*w);
        settle();
        EXPECT_EQ(told, 1);
    }
}

TEST(FirstDrawn, WaitsForTheExposureAndTellsNothingForAWindowThatGoesUnseen)
{
    int told = 0;
    auto w = std::make_unique<Window>();
    w->winId();
    whenFirstDrawn(w.get(), [&told] { ++told; });
    settle();
    EXPECT_EQ(told, 0) << "not before the window is on the screen";
    w.reset();
    settle();
    EXPECT_EQ(told, 0);
}

}  // namespace kv
