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

}  // namespace kv
