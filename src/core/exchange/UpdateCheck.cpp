/*
 * Asks the update server whether a newer program version exists and, on a confirmed on-demand
 * check, prepares and starts the updater. checkUpdate posts the version and form id to
 * CheckVersion.php. It reads the answer's last digit, which the messages treat as 0 current, 1
 * newer and 2 a failed check, and turns it into notices according to the mode. Only on the
 * confirmed path does it check the download address, write Updateinfo.xml into an archive beside
 * the program and call start. A failure is raised only for an on-demand check.
 */
#include "exchange/UpdateCheck.h"

#include "model/Files.h"
#include "platform/Archive.h"
#include "platform/Convert.h"
#include "platform/Errors.h"
#include "platform/Settings.h"
#include "platform/XmlWriter.h"

#include <QFileInfo>
#include <QProcess>

namespace kv::exchange {

namespace {

const QString Message = QStringLiteral("Сообщение");

// The answer's last character as a digit; raises for an empty answer or another character.
int lastDigit(const QByteArray &answer)
{
    if (answer.isEmpty()) throw NetworkError(QStringLiteral("сервер прислал пустой ответ"));
    const char c = answer.back();
    if (c < '0' || c > '9') throw NetworkError(QStringLiteral("ответ сервера не распознан"));
    return c - '0';
}

// The download address: the text before the first "#", trimmed; it must be an https address
// on the update server's host (or empty).
QString downloadAddress(const QByteArray &answer, const QUrl &server)
{
    // An answer without "#" gives no download address, and the url element is then written empty.
    const qsizetype hash = answer.indexOf('#');
    const QString url = hash < 0 ? QString() : QString::fromUtf8(answer.left(hash)).trimmed();
    if (url.isEmpty()) return url;
    const QUrl u(url, QUrl::StrictMode);
    // An address on another host than the update server's, with case ignored, is refused, as is
    // any scheme but https.
    if (!u.isValid() || u.scheme() != QLatin1String("https") || u.host().compare(server.host(), Qt::CaseInsensitive) != 0)
        throw NetworkError(QStringLiteral("адрес загрузки \"%1\" отклонён: ожидается адрес https на сервере %2").arg(url, server.host()));
    return url;
}

}  // namespace

bool startDetached(const QString &program)
{
    const QFileInfo info(program);
    // Only an absolute path to an existing executable file is started, with no arguments; an empty
    // or relative path, or a directory, gives false without starting anything.
    if (program.isEmpty() || !info.isAbsolute() || !info.isFile() || !info.isExecutable()) return false;
    return QProcess::startDetached(info.absoluteFilePath(), {});
}

QByteArray updateInfoXml(const UpdateContext &context, const QString &url)
{
    // A valid context.now takes the place of the clock.
    const QDateTime now = context.now.isValid() ? context.now : QDateTime::currentDateTime();
    // The layout the updater has always been given: line feeds, empty values as a pair of tags,
    // quotes in values as references.
    xml::XmlWriter xml(xml::XmlStyle{.lineEnd = "\n", .emptyAsTagPair = true, .quoteInText = true});
    xml.open(QStringLiteral("Info"));
    xml.leaf(QStringLiteral("id_form"), QString::number(context.formId));
    xml.leaf(QStringLiteral("FormName"), context.formName);
    xml.leaf(QStringLiteral("DBName"), files::Database);
    xml.leaf(QStringLiteral("CodeTemplate"), context.codeTemplate);
    xml.leaf(QStringLiteral("url"), url);
    xml.leaf(QStringLiteral("VersionProgram"), context.version);
    // The Russian short date and long time, whatever the system's settings, as the output file's
    // date (the time is written at midnight too).
    xml.leaf(QStringLiteral("Date"), convert::momentToText(now));
    xml.close();
    return xml.take();
}

UpdateResult checkUpdate(UpdateMode mode, const UpdateContext &context, const Confirm &confirm, const StartProgram &start)
{
    UpdateResult result;
    const QString title = context.reportTitle;
    // Every exception raised inside, from serverUrl, postForm, lastDigit, downloadAddress,
    // archive::write or the Failures below, reaches the single catch.
    try {
        // Without an address the user is told which setting names it.
        if (context.updateAddress.trimmed().isEmpty())
            throw NetworkError(QStringLiteral("адрес сервера не задан в настройках (файл %1, раздел [Update], параметр Address=)")
                                   .arg(Settings::fileName()));
        const QUrl url = serverUrl(context.updateAddress, QStringLiteral("/update/CheckVersion.php"));
        const QByteArray answer = postForm(url,
                                           {{QStringLiteral("VersionProgram"), context.version.toUtf8(), {}, {}},
                                            {QStringLiteral("id_form"), QByteArray::number(context.formId), {}, {}}},
                                           context.https);
        const int digit = lastDigit(answer);
        // newerVersion is set in every mode, including BeforeOutput, which adds no notice.
        result.newerVersion = digit == 1;
        switch (mode) {
        case UpdateMode::AtStart:
            // At start only a newer version is reported; answers 0 and 2 stay silent.
            if (digit == 1)
                result.notices.push_back({Message,
                                          QStringLiteral("Доступна новая версия программы ") + title + QStringLiteral(".") +
                                              QStringLiteral("\n\r") +
                                              QStringLiteral("Для обновления программы в меню нажмите кнопку \"Обновление\""),
                                          MsgIcon::Information});
            break;
        case UpdateMode::BeforeOutput:
            break;
        case UpdateMode::OnDemand:
            // Any digit other than 0, 1 or 2 gives no notice and no update.
            if (digit == 0) {
                result.notices.push_back(
                    {Message, QStringLiteral("У вас установлена последняя версия программы ") + title + QStringLiteral("."),
                     MsgIcon::Information});
            } else if (digit == 2) {
                result.notices.push_back(
                    {Message, QStringLiteral("Ошибка проверки наличия обновлений программы ") + title + QStringLiteral("."),
                     MsgIcon::Warning});
            } else if (digit == 1) {
                const Notice question{Message,
                                      QStringLiteral("Доступна новая версия программы ") + title + QStringLiteral(".") +
                                          QStringLiteral("\n\r") + QStringLiteral("Обновить программу ?"),
                                      MsgIcon::Information};
                // Without a confirm callback the question counts as declined, and nothing is
                // written or started.
                if (confirm && confirm(question)) {
                    // The download address is checked only after the user agrees, so a rejected
                    // address is raised only when the update is wanted.
                    const QString download = downloadAddress(answer, url);
                    if (context.updaterPath.isEmpty()) throw Failure(QStringLiteral("путь к программе обновления не задан в настройках"));
                    // The archive is written before the updater starts; context.fileCalls, when
                    // given, replaces the system's file calls.
                    archive::write(files::beside(context.programDir, UpdateInfoArchiveName),
                                   {{QStringLiteral("Updateinfo.xml"), updateInfoXml(context, download)}}, context.archivePassword,
                                   context.fileCalls ? *context.fileCalls : durable::systemCalls());
                    if (!start(context.updaterPath))
                        throw Failure(QStringLiteral("не удалось запустить программу обновления %1").arg(context.updaterPath));
                    // Set only once start has reported success.
                    result.updaterStarted = true;
                }
            }
            break;
        }
    } catch (const std::exception &) {
        // Asked for, a failed check is told; otherwise it is as if no newer version existed.
        if (mode == UpdateMode::OnDemand)
            throw Failure(QStringLiteral("Ошибка проверки наличия обновлений программы ") + title + QStringLiteral(" - ") +
                          errorMessage());
        // The result gathered so far, such as newerVersion, is dropped: in the modes other than
        // OnDemand a failed check returns an empty result.
        return {};
    }
    return result;
}

}  // namespace kv::exchange
