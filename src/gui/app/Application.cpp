#include "gui/app/Application.h"

#include "gui/platform/Dialogs.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDate>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QWheelEvent>

#include <optional>
#include <vector>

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

// Qt's texts of its file type column, which its Russian translation leaves in English.
class FileKindTexts final : public QTranslator {
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *sourceText, const char * /*disambiguation*/,
                      int /*n*/) const override
    {
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0 && qstrcmp(context, "QFileIconProvider") != 0) return {};
        static const struct {
            const char *source;
            const char *text;
        } Texts[] = {{"Folder", "Папка"}, {"Drive", "Диск"},   {"Shortcut", "Ярлык"},
                     {"File", "Файл"},    {"%1 File", "Файл %1"}, {"Unknown", "Неизвестно"}};
        for (const auto &t : Texts)
            if (qstrcmp(sourceText, t.source) == 0) return QString::fromUtf8(t.text);
        return {};
    }
};

int &withRussianSystemLocale(int &argc)
{
    useRussianSystemLocale();
    return argc;
}

}  // namespace

void useRussianSystemLocale()
{
    // On Unix Qt reads the system locale from the environment once, the first time it is asked
    // for. The environment says Russian for that moment only, so that the C library, the
    // program's own conversions and the programs started from this one keep the user's setting.
    const char *const names[] = {"LC_ALL", "LANGUAGE"};
    std::vector<std::optional<QByteArray>> saved;
    for (const char *name : names) {
        saved.push_back(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
    }
    qputenv("LC_ALL", "ru_RU.UTF-8");
    qputenv("LANGUAGE", "ru_RU");
    (void)QLocale::system().toString(QDate(2000, 1, 1), QLocale::ShortFormat);
    for (std::size_t i = 0; i < saved.size(); ++i) {
        if (saved[i]) qputenv(names[i], *saved[i]);
        else qunsetenv(names[i]);
    }
}

Application::Application(int &argc, char **argv, Dialogs &dialogs)
    : QApplication(withRussianSystemLocale(argc), argv), m_dialogs(dialogs)
{
    useRussianLocale();
    installRussianTranslations(*this);
    QCoreApplication::installTranslator(new FileKindTexts(this));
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
        showException(m_dialogs, std::current_exception());
        return false;
    }
}

}  // namespace kv
