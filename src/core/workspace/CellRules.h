#pragma once
// Rules the grids apply to single cells: the keys a cell accepts and how typed text becomes
// a stored value.

#include "platform/Db.h"

#include <QChar>
#include <QString>

namespace kv {

inline constexpr QChar KeyEscape = QChar(0x1B);
inline constexpr QChar KeyBackspace = QChar(0x08);

struct KeyContext {
    int sectionTag = 0;
    QString field;          // the edited column's field ("GR3" ...)
    QString rowNumber;      // the text of the grid's row-number column (column 2)
    QString cellText;       // the edited cell's text as stored after posting
};

enum class KeyRule { None, OneDigit, NoDecimalSeparator };

// The section rule that applies to a cell; several can: the one-digit rule wins over the
// separator rule only where both are listed.
bool oneDigitRule(int tag, const QString &field, int row);
bool noSeparatorRule(int tag, int row);

// Whether the one-digit rule applies, so the caller posts the pending edit first and
// passes the stored text of the cell.
bool needsPostBeforeKey(const KeyContext &ctx);

// The key as the cell takes it: the same, another one (a blank, which a numeric cell
// refuses, or Escape), or a null QChar when it is swallowed.
QChar filterKey(const KeyContext &ctx, QChar key);

struct SetTextResult {
    bool accepted = false;
    db::Value value;        // what to store when accepted
    QString message;        // the refusal's message ("Ошибка", error icon) when not
};

// Text typed into a floating-point field with the given edit format; `separator` is the
// decimal separator in force (the workspace's).
SetTextResult convertTypedText(const QString &text, const QString &editFormat, QChar separator);

inline const QString MsgValueTooLong = QStringLiteral("Значение превышает предельно допустимое.");
inline const QString MsgBadNumber = QStringLiteral("Неверный формат или значение вне допустимого диапазона");

}  // namespace kv
