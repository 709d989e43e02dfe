/*
 * Builds the text the user reads from failures. ExplainedError puts the program's explanation
 * before the platform's own text. quotedText and quotedWhole render a piece of input-file text
 * with invisible characters named, and both go through quoted, which asks invisibleName about each
 * character once tabs, line breaks and control characters below 0x20 are dealt with. errorMessage
 * turns any exception into a message.
 */
#include "platform/Errors.h"

#include <algorithm>
#include <new>

namespace kv {

namespace {
// Separator between the program's words and the platform's text, shared by ExplainedError and the
// out-of-memory message.
const QString SystemDetail = QStringLiteral("\nСообщение системы: ");
}

// The user reads the explanation first; what() keeps only the platform's original text, converted
// with toStdString (UTF-8).
ExplainedError::ExplainedError(const QString &original, const QString &explanation)
    : Failure(explanation + SystemDetail + original, original.toStdString())
{
}

namespace {

// The name of a character that shows as nothing or as a plain blank; empty for another one.
QString invisibleName(QChar c)
{
    switch (c.unicode()) {
    case 0x00A0: return QStringLiteral("неразрывный пробел");
    case 0x202F: return QStringLiteral("узкий неразрывный пробел");
    case 0x00AD: return QStringLiteral("мягкий перенос");
    case 0x200B: return QStringLiteral("пробел нулевой ширины");
    case 0xFEFF: return QStringLiteral("неразрывный пробел нулевой ширины");
    case 0x2028: return QStringLiteral("разделитель строк");
    case 0x2029: return QStringLiteral("разделитель абзацев");
    default: break;
    }
    // Four hex digits, zero-padded and upper-cased: 0x2007 gives "U+2007".
    const QString code = QStringLiteral("U+%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toUpper();
    // The ordinary blank gives no name and is shown as it is. The no-break spaces are already
    // named by the switch above.
    if (c.category() == QChar::Separator_Space && c != u' ') return QStringLiteral("пробел ") + code;
    // Format characters, and control characters from 0x7F up; quoted turns those below 0x20 into
    // blanks before asking here.
    if (c.category() == QChar::Other_Format || (c.category() == QChar::Other_Control && c.unicode() >= 0x7F))
        return QStringLiteral("невидимый знак ") + code;
    return {};
}

bool isPlainBlank(QChar c) { return c == u' ' || c == u'\n' || c == u'\t' || c == u'\r'; }

// The text in quotes, from first to last; see quotedText(). With breaksNamed, a line feed and a
// carriage return are named as a tab is, else they show as a blank.
QString quoted(QStringView text, qsizetype first, qsizetype last, qsizetype shown, bool breaksNamed)
{
    // At most `shown` characters: with first 0, last 50 and shown 40, 40 are quoted and the
    // ellipsis below is added. Needs first <= last.
    const QStringView part = text.sliced(first, std::min(last - first, shown));
    QString out = QStringLiteral("\"");
    for (const QChar c : part) {
        if (c == u'\t') {
            out += QStringLiteral("«табуляция»");
        } else if (breaksNamed && c == u'\n') {
            out += QStringLiteral("«перевод строки»");
        } else if (breaksNamed && c == u'\r') {
            out += QStringLiteral("«возврат каретки»");
        } else if (c.unicode() < 0x20) {
            out += u' ';
        } else if (const QString name = invisibleName(c); !name.isEmpty()) {
            out += QStringLiteral("«%1»").arg(name);
        } else {
            out += c;
        }
    }
    if (last - first > shown) out += u'…';
    return out + u'"';
}

}  // namespace

QString quotedText(QStringView text, qsizetype shown)
{
    // Only the four plain blanks are trimmed, so a no-break space at an end stays and is named. An
    // all-blank text gives first == last and quotes as "\"\"".
    qsizetype first = 0, last = text.size();
    while (first < last && isPlainBlank(text[first])) ++first;
    while (last > first && isPlainBlank(text[last - 1])) --last;
    return quoted(text, first, last, shown, false);
}

QString quotedWhole(QStringView text, qsizetype shown) { return quoted(text, 0, text.size(), shown, true); }

QString errorMessage(const std::exception_ptr &e)
{
    // A null exception pointer gives an empty text.
    if (!e) return {};
    try {
        std::rethrow_exception(e);
    } catch (const Failure &err) {
        return err.message();
    } catch (const std::bad_alloc &err) {
        return QStringLiteral("Недостаточно памяти для выполнения операции.") + SystemDetail + QString::fromUtf8(err.what());
    } catch (const std::exception &err) {
        return QString::fromUtf8(err.what());
    } catch (...) {
        return QStringLiteral("Неизвестная ошибка");
    }
}

// Outside a catch block current_exception() is null, so the result is empty.
QString errorMessage() { return errorMessage(std::current_exception()); }

}  // namespace kv
