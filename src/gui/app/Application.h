#pragma once
// The application object: an exception that escapes an event handler is shown by the
// application-wide handler and the program keeps running.

#include <QApplication>

namespace kv {

class Application : public QApplication {
    Q_OBJECT
public:
    Application(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

// Loads Qt's own Russian texts (buttons of message boxes, editors' context menus, the print
// and file dialogs). False when the system has no Russian translation of Qt.
bool installRussianTranslations(QCoreApplication &app);

}  // namespace kv
