#pragma once
// The update check: asks the collecting server whether a newer version of the program
// exists for the report form, in one of three modes, and in mode 1 hands over to the updater.

#include "exchange/Https.h"
#include "platform/DurableFile.h"
#include "platform/Notice.h"

#include <QDateTime>
#include <QString>

#include <functional>

namespace kv::exchange {

enum class UpdateMode {
    AtStart = 0,       // a message only when a newer version exists
    OnDemand = 1,      // a message for every answer and failure; on consent the updater starts
    BeforeOutput = 2,  // silent: closes the output gate when a newer version exists
};

struct UpdateContext {
    int formId = 0;
    QString reportTitle;   // quoted by the messages
    QString formName;      // the main window's caption
    QString codeTemplate;
    QString version;       // the program file's version, four numbers
    QString programDir;    // where "Updateinfo.zip" is written
    QString archivePassword;
    QString updateAddress;  // https://host[:port]; empty: no request is made
    QString updaterPath;    // absolute path of the updater
    HttpsOptions https;
    QDateTime now;  // the time written into the hand-over file; the current time when invalid
    // The system calls the hand-over file is written with; the system's own when none are given.
    durable::FileCalls *fileCalls = nullptr;
};

inline const QString UpdateInfoArchiveName = QStringLiteral("Updateinfo.zip");

// Starts the updater by its absolute path, without a shell and without arguments; true when
// it has started.
using StartProgram = std::function<bool(const QString &program)>;
bool startDetached(const QString &program);

struct UpdateResult {
    bool newerVersion = false;   // the server answered 1 (the output gate closes in mode 2)
    bool updaterStarted = false;  // mode 1: the program is to close now
    Notices notices;              // what the user is told of the answer
};

// Runs the check in the mode. In mode 1 a newer version is put to the user as the question
// "Обновить программу ?" through confirm; on Yes the updater is started. A failed check (an
// empty update address among others) raises a Failure in mode 1 ("Ошибка проверки наличия
// обновлений программы ... - " and the reason) and gives no newer version in the others.
UpdateResult checkUpdate(UpdateMode mode, const UpdateContext &context, const Confirm &confirm = {},
                         const StartProgram &start = startDetached);

// The hand-over document "Updateinfo.xml" (Windows-1251), as written into "Updateinfo.zip".
QByteArray updateInfoXml(const UpdateContext &context, const QString &url);

}  // namespace kv::exchange
