/*
 * Prepares report queries against an empty in-memory copy of the program's schema, built from the
 * embedded schema script, and maps an engine error message back to a place in the query's file.
 * namedToken takes the token out of the message, withoutLiterals hides string contents so that a
 * token inside a literal cannot match, and placeOfMessage finds that token and picks the piece of
 * the query that holds it.
 */
#include "reports/QueryCheck.h"

#include "platform/Errors.h"

#include <QFile>
#include <QRegularExpression>

namespace kv::reports {

SchemaDatabase::SchemaDatabase()
{
    QFile file(QStringLiteral(":/db/schema.sql"));
    if (!file.open(QIODevice::ReadOnly)) throw Failure(QStringLiteral("схема базы данных не встроена в программу"));
    m_db.openInMemory();
    m_db.execScript(QString::fromUtf8(file.readAll()));
}

std::optional<QString> namedToken(const QString &message)
{
    static const QRegularExpression patterns[] = {
        QRegularExpression(QStringLiteral("^near \"(.+)\": ")),
        QRegularExpression(QStringLiteral("^no such (?:column|function|table): (.+)$")),
        QRegularExpression(QStringLiteral("^ambiguous column name: (.+)$")),
        QRegularExpression(QStringLiteral("^misuse of aggregate(?: function)? (\\w+)")),
        QRegularExpression(QStringLiteral("^wrong number of arguments to function (\\w+)")),
    };
    for (const QRegularExpression &re : patterns) {
        const QRegularExpressionMatch m = re.match(message);
        if (m.hasMatch()) return m.captured(1);
    }
    return std::nullopt;
}

QString withoutLiterals(QString text)
{
    bool inside = false;
    for (QChar &c : text) {
        // Each quote flips the state, so a doubled quote inside a literal flips it twice and the
        // literal stays blanked; the quotes are kept and the length is unchanged, so offsets still
        // line up with sql.
        if (c == QLatin1Char('\'')) inside = !inside;
        else if (inside) c = QLatin1Char(' ');
    }
    return text;
}

int placeOfMessage(const QString &sql, const std::vector<std::pair<qsizetype, int>> &starts, const QString &message, int fallback)
{
    int line = fallback;
    if (const auto token = namedToken(message)) {
        // The first case-insensitive match outside literals is used, and the last piece starting
        // at or before it wins: with pieces (0, 10) and (40, 12) and the token at 55, the result
        // is 12. A token that is not found gives -1, which lies before every non-negative offset,
        // so fallback is kept.
        const qsizetype at = withoutLiterals(sql).indexOf(*token, 0, Qt::CaseInsensitive);
        for (const auto &[offset, l] : starts)
            if (at >= offset) line = l;
    }
    return line;
}

}  // namespace kv::reports
