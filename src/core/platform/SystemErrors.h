#pragma once
// Russian texts for the errors of the file system and of the network. A message says what
// failed and why in Russian; the system's own text follows only as a detail, on a line of its
// own: "Не удалось записать файл /x/kvarnetdb.zip: недостаточно места на диске.\r\n
// Сообщение системы: No space left on device".

#include "platform/Errors.h"

#include <QString>

class QFileDevice;

namespace kv::syserr {

// The reason of an errno value, e.g. "недостаточно места на диске" for ENOSPC; a general
// text naming the code for a value without a text of its own.
QString fileReason(int errnum);

// What a server's HTTP status says, with the code: "страница не найдена (404)".
QString httpStatus(int status);

// "what: reason." followed, when there is one, by the detail on a line of its own.
QString describe(const QString &what, const QString &reason, const QString &detail);

// The error of a failed system call: what failed, the Russian reason of errnum and the
// system's text of errnum as the detail.
FileError fileError(const QString &what, int errnum);

// The error of a failed operation of a file device. Qt keeps only the system's text of the
// error, from which its errno is found again; without one, the reason follows the device's
// kind of error.
FileError fileError(const QString &what, const QFileDevice &file);

}  // namespace kv::syserr
