#include "app/Application.h"

#include "platform/Dialogs.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QWheelEvent>

namespace kv {

namespace {

// Drop-downs and spin boxes take the wheel only while they have the focus: a wheel turned
// over one on the way through a window scrolls the window instead of changing a value.
class WheelGuard final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::Wheel && type != QEvent::Polish) return false;
        auto *w = qobject_cast<QWidget *>(watched);
        if (!w || !(qobject_cast<QComboBox *>(w) || qobject_cast<QAbstractSpinBox *>(w))) return false;
        if (type == QEvent::Polish) {
            // The wheel would give such a widget the focus before the widget sees it.
            if ((w->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus) w->setFocusPolicy(Qt::StrongFocus);
            return false;
        }
        const QWidget *focus = QApplication::focusWidget();
        if (focus && (focus == w || w->isAncestorOf(focus))) return false;
        event->ignore();  // the wheel goes on to the widget's parents
        return true;
    }
};

}  // namespace

Application::Application(int &argc, char **argv) : QApplication(argc, argv)
{
    useRussianLocale();
    installRussianTranslations(*this);
    installEventFilter(new WheelGuard(this));
}

void useRussianLocale()
{
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
}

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
