/*
 * Turns errno values, HTTP statuses and Qt file device failures into Russian messages of the form
 * built by describe: what failed, a reason, and the system's own text as a detail line. fileError
 * with an errno takes the C library's text for it. fileError with a device recovers the errno from
 * the device's error string, and falls back to the device's kind of error when no errno matches.
 */
#include "platform/SystemErrors.h"

#include <QCoreApplication>
#include <QFileDevice>

#include <cerrno>
#include <cstring>

namespace kv::syserr {

namespace {

// strerror_r is used in the form that returns a char pointer, which may point into the buffer or
// at a static text; either way the result is read as local 8-bit.
QString systemText(int errnum)
{
    char buffer[256];
    return QString::fromLocal8Bit(strerror_r(errnum, buffer, sizeof buffer));
}

// The errno whose text the device reports. Qt writes a few errors with texts of its own (the
// same as the C library's in English, translated where Qt's translations are installed),
// every other one with the library's text.
int errnoOfText(const QString &text)
{
    // An empty text matches no errno, so the caller falls back to the device's kind of error.
    if (text.isEmpty()) return 0;
    static const struct {
        int errnum;
        const char *text;
    } QtTexts[] = {{EACCES, "Permission denied"},
                   {EMFILE, "Too many open files"},
                   {ENOENT, "No such file or directory"},
                   {ENOSPC, "No space left on device"},
                   {EISDIR, "file to open is a directory"}};
    // Each Qt text is matched both as it stands and in the installed Qt translation of the
    // QIODevice context.
    for (const auto &t : QtTexts)
        if (text == QLatin1String(t.text) || text == QCoreApplication::translate("QIODevice", t.text)) return t.errnum;
    // Otherwise the C library's texts for errno 1 to 199 are compared one by one; the first equal
    // one wins, and no match gives 0.
    for (int e = 1; e < 200; ++e)
        if (text == systemText(e)) return e;
    return 0;
}

}  // namespace

// Some errno values share one text (EACCES and EPERM, EBUSY and ETXTBSY, EMFILE and ENFILE, ENODEV
// and ENXIO); any unlisted value gives the general text naming its number.
QString fileReason(int errnum)
{
    switch (errnum) {
    case ENOSPC: return QStringLiteral("недостаточно места на диске");
    case EDQUOT: return QStringLiteral("исчерпана дисковая квота пользователя");
    case EACCES:
    case EPERM: return QStringLiteral("нет прав доступа");
    case EROFS: return QStringLiteral("диск доступен только для чтения");
    case ENOENT: return QStringLiteral("файл или папка не найдены");
    case ENOTDIR: return QStringLiteral("часть пути не является папкой");
    case EISDIR: return QStringLiteral("по этому пути находится папка, а не файл");
    case EEXIST: return QStringLiteral("файл уже существует");
    case EBUSY:
    case ETXTBSY: return QStringLiteral("файл занят другой программой");
    case EMFILE:
    case ENFILE: return QStringLiteral("открыто слишком много файлов");
    case EIO: return QStringLiteral("ошибка ввода-вывода: диск неисправен или отключён");
    case EFBIG: return QStringLiteral("файл больше, чем допускает файловая система");
    case ENAMETOOLONG: return QStringLiteral("слишком длинное имя файла");
    case ELOOP: return QStringLiteral("в пути слишком много символических ссылок");
    case EXDEV: return QStringLiteral("файл нельзя перенести на другой диск переименованием");
    case ENOMEM: return QStringLiteral("недостаточно памяти");
    case ENODEV:
    case ENXIO: return QStringLiteral("устройство недоступно");
    case EINVAL: return QStringLiteral("недопустимое имя файла или операция");
    default: return QStringLiteral("системная ошибка с кодом %1").arg(errnum);
    }
}

QString httpStatus(int status)
{
    QString text;
    switch (status) {
    // All the listed redirect codes share one text.
    case 300: case 301: case 302: case 303: case 307: case 308: text = QStringLiteral("запрос перенаправлен на другой адрес"); break;
    case 400: text = QStringLiteral("неверный запрос"); break;
    case 401: text = QStringLiteral("требуется вход по имени и паролю"); break;
    case 403: text = QStringLiteral("доступ запрещён"); break;
    case 404: text = QStringLiteral("страница не найдена"); break;
    case 405: text = QStringLiteral("такой запрос по этому адресу не принимается"); break;
    case 408: text = QStringLiteral("сервер не дождался запроса"); break;
    case 410: text = QStringLiteral("страница удалена"); break;
    case 413: text = QStringLiteral("запрос слишком велик"); break;
    case 429: text = QStringLiteral("слишком много запросов"); break;
    case 500: text = QStringLiteral("внутренняя ошибка сервера"); break;
    case 501: text = QStringLiteral("сервер не поддерживает такой запрос"); break;
    case 502: text = QStringLiteral("ошибка шлюза"); break;
    case 503: text = QStringLiteral("сервер временно недоступен"); break;
    case 504: text = QStringLiteral("шлюз не дождался ответа сервера"); break;
    default:
        // An unlisted status is classed by its range: 550 gives the server text, 451 the rejection
        // text, and anything below 400 the unexpected-answer text.
        text = status >= 500 ? QStringLiteral("ошибка сервера")
               : status >= 400 ? QStringLiteral("запрос отклонён")
                               : QStringLiteral("неожиданный ответ");
        break;
    }
    // The code is always appended: 404 gives the not-found text followed by " (404)".
    return text + QStringLiteral(" (%1)").arg(status);
}

QString describe(const QString &what, const QString &reason, const QString &detail)
{
    // The reason always ends with a full stop; the detail, when given, follows after CR LF and a
    // Russian label.
    QString text = what + QStringLiteral(": ") + reason + QLatin1Char('.');
    if (!detail.isEmpty()) text += QStringLiteral("\r\nСообщение системы: ") + detail;
    return text;
}

FileError fileError(const QString &what, int errnum)
{
    // The C library's text for errnum serves as the detail line.
    return FileError(describe(what, fileReason(errnum), systemText(errnum)));
}

FileError fileError(const QString &what, const QFileDevice &file)
{
    const QString text = file.errorString();
    // When the device's text maps back to an errno, the reason comes from that errno and the
    // device's own text stays as the detail.
    if (const int errnum = errnoOfText(text)) return FileError(describe(what, fileReason(errnum), text));
    QString reason;
    // Otherwise the reason follows the device's kind of error; any kind not listed falls to the
    // general file-system text.
    switch (file.error()) {
    case QFileDevice::ReadError: reason = QStringLiteral("ошибка чтения"); break;
    case QFileDevice::WriteError: reason = QStringLiteral("ошибка записи"); break;
    case QFileDevice::ResourceError: reason = QStringLiteral("не хватило места на диске, памяти или других ресурсов системы"); break;
    case QFileDevice::OpenError: reason = QStringLiteral("файл не удалось открыть"); break;
    case QFileDevice::RenameError: reason = QStringLiteral("файл не удалось переименовать"); break;
    case QFileDevice::RemoveError: reason = QStringLiteral("файл не удалось удалить"); break;
    case QFileDevice::CopyError: reason = QStringLiteral("файл не удалось скопировать"); break;
    case QFileDevice::ResizeError: reason = QStringLiteral("не удалось изменить размер файла"); break;
    case QFileDevice::PermissionsError: reason = QStringLiteral("нет прав доступа"); break;
    default: reason = QStringLiteral("ошибка файловой системы"); break;
    }
    return FileError(describe(what, reason, text));
}

}  // namespace kv::syserr
