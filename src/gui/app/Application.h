#pragma once
// The application object: an exception that escapes an event handler is shown through the
// dialogs it was given and the program keeps running.

#include <QApplication>

namespace kv {

class Dialogs;

class Application : public QApplication {
    Q_OBJECT
public:
    // dialogs: not owned, kept for the application's life.
    Application(int &argc, char **argv, Dialogs &dialogs);
    bool notify(QObject *receiver, QEvent *event) override;

private:
    Dialogs &m_dialogs;
};

// Makes Russian (Russia) the default locale of every widget made afterwards, whatever the
// system's language: calendars, dates and numbers of Qt's editors, file and print dialogs.
// The program's own number texts follow their own rules and never the locale.
void useRussianLocale();

// Makes Qt's system locale Russian (Russia) as well, before the application object exists
// (the application's constructor does it): the file dialog's dates and sizes and the print
// dialog's measures use it. The C library's locale and the environment stay as they were.
void useRussianSystemLocale();

// Loads Qt's own Russian texts (buttons of message boxes, editors' context menus, the print
// and file dialogs). False when the system has no Russian translation of Qt.
bool installRussianTranslations(QCoreApplication &app);

}  // namespace kv
