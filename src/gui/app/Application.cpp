#include "app/Application.h"

#include "platform/Dialogs.h"

#include <QLibraryInfo>
#include <QTranslator>

namespace kv {

Application::Application(int &argc, char **argv) : QApplication(argc, argv) { installRussianTranslations(*this); }

bool installRussianTranslations(QCoreApplication &app)
{
    auto *translator = new QTranslator(&app);
    if (!translator->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

bool Application::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        showException(std::current_exception());
        return false;
    }
}

}  // namespace kv
