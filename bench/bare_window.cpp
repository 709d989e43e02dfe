// The floor of the start-up benchmark: a bare Qt window, in a program that links Qt's widgets
// and nothing else. It writes "shown" once the window is on the screen and then ends.

#include "ShownReporter.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    app.installEventFilter(new kv::bench::ShownReporter(&QCoreApplication::quit, &app));
    QMainWindow window;
    window.setCentralWidget(new QLabel(QStringLiteral("Окно"), &window));
    window.resize(1000, 700);
    window.show();
    return QApplication::exec();
}
