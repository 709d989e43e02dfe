// A process for the start-up benchmark: either the program's own start in the folder given
// as the argument, or, with "--bare", a bare Qt window. It writes "shown" to standard output
// as soon as its first window is on the screen and then ends.

#include "gui/app/Application.h"
#include "gui/app/ProgramStart.h"
#include "gui/platform/QtDialogs.h"
#include "startup/DataModule.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstring>

namespace {

class ShownReporter final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_done && event->type() == QEvent::Expose) {
            auto *window = qobject_cast<QWindow *>(watched);
            if (window && window->isExposed()) {
                m_done = true;
                std::fputs("shown\n", stdout);
                std::fflush(stdout);
                QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            }
        }
        return false;
    }

private:
    bool m_done = false;
};

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2) return 2;
    if (std::strcmp(argv[1], "--bare") == 0) {
        QApplication app(argc, argv);
        app.installEventFilter(new ShownReporter(&app));
        QMainWindow window;
        window.setCentralWidget(new QLabel(QStringLiteral("Окно"), &window));
        window.resize(1000, 700);
        window.show();
        return QApplication::exec();
    }
    // As the program's own entry: the database begins opening before the application object.
    const std::unique_ptr<kv::DataModule> dm = kv::prepareProgram(QString::fromLocal8Bit(argv[1]));
    kv::Application app(argc, argv);
    app.installEventFilter(new ShownReporter(&app));
    kv::QtDialogs dialogs;
    kv::setDialogs(&dialogs);
    return kv::runProgram(*dm);
}
