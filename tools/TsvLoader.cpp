/*
 * Loads tab-separated text files into database tables. The part of each file's name before its
 * first dot names the table, the first line kept names the columns, and every later line becomes
 * one inserted row. Each header name is matched case-insensitively against the table's columns to
 * get the type its fields are converted to, and a single prepared INSERT is reused for every row.
 * Errors carry the file path and line number.
 */
#include "TsvLoader.h"

#include "platform/Convert.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kv::tools {

QString readText(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw FileError(QStringLiteral("cannot read ") + path);
    return QString::fromUtf8(f.readAll());
}

namespace {

QString unescape(const QString &field)
{
    if (field == QLatin1String("\\N")) return QString(QLatin1String(""));
    QString out;
    out.reserve(field.size());
    for (int i = 0; i < field.size(); ++i) {
        const QChar c = field[i];
        if (c == QLatin1Char('\\') && i + 1 < field.size()) {
            const QChar n = field[++i];
            if (n == QLatin1Char('t')) out += QLatin1Char('\t');
            else if (n == QLatin1Char('n')) out += QLatin1Char('\n');
            else if (n == QLatin1Char('r')) out += QLatin1Char('\r');
            else if (n == QLatin1Char('\\')) out += QLatin1Char('\\');
            else {
                out += c;
                out += n;
            }
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

void loadTsvFile(db::Connection &conn, const QString &path)
{
    // For example, "T_SECTION.tsv" loads into T_SECTION.
    const QString table = QFileInfo(path).fileName().section(QLatin1Char('.'), 0, 0);
    const QStringList lines = readText(path).split(QLatin1Char('\n'));
    QStringList header;
    std::vector<QString> types;
    std::unique_ptr<db::Statement> insert;
    int lineNo = 0;
    for (QString line : lines) {
        ++lineNo;
        // Drops the carriage return of CRLF line endings before the empty and comment tests.
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        const QStringList fields = line.split(QLatin1Char('\t'));
        auto where = [&] { return QStringLiteral("%1:%2: ").arg(path).arg(lineNo); };
        // The first line that is not empty or a comment is the header; all later lines are rows.
        if (header.isEmpty()) {
            header = fields;
            const auto columns = conn.columns(table);
            for (const QString &h : header) {
                QString type;
                // No break, so the last matching column gives the type.
                for (const auto &c : columns)
                    if (c.name.compare(h, Qt::CaseInsensitive) == 0) type = c.type;
                // Throws only when no column matches, since a matching column may still have an
                // empty type.
                if (type.isEmpty() && !std::any_of(columns.begin(), columns.end(), [&](const auto &c) {
                        return c.name.compare(h, Qt::CaseInsensitive) == 0;
                    }))
                    throw InputFileError(where() + QStringLiteral("no column %1 in %2").arg(h, table));
                types.push_back(type);
            }
            QStringList marks;
            for (int i = 0; i < header.size(); ++i) marks << QStringLiteral("?");
            insert = std::make_unique<db::Statement>(
                conn, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, header.join(','), marks.join(',')));
            continue;
        }
        if (fields.size() != header.size())
            throw InputFileError(where() + QStringLiteral("%1 fields, %2 expected").arg(fields.size()).arg(header.size()));
        try {
            for (int i = 0; i < fields.size(); ++i) {
                // An empty field is stored as Null.
                if (fields[i].isEmpty()) {
                    insert->bind(i + 1, db::Value());
                } else {
                    const QString text = unescape(fields[i]);
                    insert->bind(i + 1, text.isEmpty() ? db::Value(text) : convert::toColumn(text, types[size_t(i)], header[i]));
                }
            }
            insert->exec();
        } catch (const Failure &e) {
            throw InputFileError(where() + e.message());
        }
    }
}

void loadTsvDir(db::Connection &conn, const QString &dir)
{
    const QStringList names = QDir(dir).entryList({QStringLiteral("*.tsv")}, QDir::Files, QDir::Name);
    for (const QString &name : names) loadTsvFile(conn, dir + QLatin1Char('/') + name);
}

}  // namespace kv::tools
