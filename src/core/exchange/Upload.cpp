/*
 * Writes a copy of the ministry file into the upload folder beside the program through the
 * caller's writer, reads the resulting zip and posts it to the server's "/up.php" as a form with
 * the file and the head organisation's ID. The server's answer is judged by its last character:
 * digits 0 to 3 give fixed notices and any other digit shows the answer as sent. An empty answer,
 * a non-digit ending or a failed request is raised as NetworkError.
 */
#include "exchange/Upload.h"

#include "model/Files.h"
#include "model/Report.h"
#include "platform/Errors.h"
#include "platform/SystemErrors.h"

#include <QDir>
#include <QFile>

#include <cerrno>

namespace kv::exchange {

Notice uploadMinistryFile(const UploadContext &context, const WriteMinistryFile &write)
{
    const QString folder = files::beside(context.programDir, files::UploadFolder);
    if (!QDir().mkpath(folder)) {
        // errno is saved at once, before building the message can change it.
        const int errnum = errno;
        throw syserr::fileError(QStringLiteral("Не удалось создать папку %1").arg(folder), errnum);
    }
    const QString baseName = write(folder);
    QFile archive(files::beside(folder, baseName + QStringLiteral(".zip")));
    // An empty base name would point at a bare ".zip"; it and a missing archive both give an error
    // notice rather than an exception.
    if (baseName.isEmpty() || !archive.exists()) {
        return {QStringLiteral("Сообщение"), QStringLiteral("Ошибка отправки выходного файла на сервер.\n\rНе найден выходной файл."),
                MsgIcon::Error};
    }
    if (!archive.open(QIODevice::ReadOnly))
        throw syserr::fileError(QStringLiteral("Не удалось прочитать файл %1").arg(archive.fileName()), archive);
    const QByteArray data = archive.readAll();

    // A request that fails, or an answer the program cannot read: the copy was not sent.
    const auto notSent = [](const QString &reason) {
        return NetworkError(QStringLiteral("Копия выходного файла не отправлена на сервер - ") + reason);
    };
    QByteArray answer;
    try {
        const QUrl url = serverUrl(context.uploadAddress, QStringLiteral("/up.php"));
        HttpsOptions options = context.https;
        // The form goes to the server with its file part named after the base name; redirects are
        // followed so a moved address still answers.
        options.followRedirects = true;
        options.headers = {{"Accept", "text/html, */*"}, {"User-Agent", "Mozilla/3.0 (compatible; Indy Library)"}};
        answer = postForm(url,
                          {{QStringLiteral("filename"), data, baseName + QStringLiteral(".zip"), QStringLiteral("text/html")},
                           {QStringLiteral("ID"), QByteArray::number(context.headId), {}, {}}},
                          options);
    } catch (const NetworkError &e) {
        throw notSent(e.message());
    }
    if (answer.isEmpty()) throw notSent(QStringLiteral("сервер прислал пустой ответ"));
    // Only the last byte decides: an answer ending in "…0" is success, one ending in a newline or
    // a letter is unreadable.
    const char last = answer.back();
    if (last < '0' || last > '9') throw notSent(QStringLiteral("ответ сервера не распознан: %1").arg(QString::fromUtf8(answer)));
    const QString failed = QStringLiteral("Ошибка при отправке копии выходного файла на сервер.\n\r");
    switch (last) {
    case '0':
        return {QStringLiteral("Сообщение"), QStringLiteral("Копия выходного файла сформирована и отправлена на сервер."),
                MsgIcon::Information};
    case '1': return {QStringLiteral("Ошибка"), failed + QStringLiteral("Задан неверный параметр."), MsgIcon::Error};
    case '2': return {QStringLiteral("Ошибка"), failed + QStringLiteral("Неверный формат выходного файла."), MsgIcon::Error};
    case '3': return {QStringLiteral("Ошибка"), failed + QStringLiteral("Сбор информации по форме завершен."), MsgIcon::Error};
    // Digits 4 to 9 have no fixed text: the whole answer is shown under the program's name.
    default: return {report::ProgramName, QString::fromUtf8(answer), MsgIcon::None};
    }
}

}  // namespace kv::exchange
