#pragma once
// The dialogs of the running program: Qt message boxes and file dialogs.

#include "gui/platform/Dialogs.h"

namespace kv {

class QtDialogs final : public Dialogs {
public:
    int message(const QString &caption, const QString &text, MsgIcon icon, int buttons) override;
    QString openFileName(const QString &caption, const QString &dir, const QString &filter) override;
    QString saveFileName(const QString &caption, const QString &dir, const QString &filter,
                         QString *selectedFilter = nullptr) override;

    // A message's text as its box shows it: each line break one, whether it is written "\r\n",
    // "\n\r", "\r" or "\n" (a box would show "\n\r" as two).
    static QString shownText(const QString &text);
};

}  // namespace kv
