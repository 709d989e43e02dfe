/*
 * Declares the functions that Entry.cpp puts, in this order, into the exported table: HTTPS form
 * posting and system proxy lookup, ZIP entry reading and archive packing, and Code 39 bars. The
 * handle that openEntry returns is what entryName, entrySize, readEntry and readWholeEntry take,
 * until closeEntry frees it.
 */
#pragma once
// The functions of the on-demand library (ondemand/OnDemand.h), as its entry hands them out.

#include "exchange/Https.h"
#include "platform/OnDemand.h"
#include "reports/Code39.h"

namespace kv::ondemand {

QByteArray postForm(const QUrl &url, const std::vector<exchange::FormPart> &parts, const exchange::HttpsOptions &options);
QStringList proxiesFor(const QUrl &url);

void *openEntry(const QString &zipPath, const QString *name, const QString &password, qint64 maxSize);
void closeEntry(void *entry);
const QString &entryName(const void *entry);
qint64 entrySize(const void *entry);
qsizetype readEntry(void *entry, char *to, qsizetype size);
archive::Entry readWholeEntry(void *entry);
QList<QString> entryNames(const QString &zipPath);
QByteArray packDeflated(const std::vector<archive::DeflatedEntry> &entries, const QString &password);

reports::BarcodeBars code39Bars(const QString &text);

}  // namespace kv::ondemand
