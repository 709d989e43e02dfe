#pragma once
// What a command of the core has to tell the user when it ends: the text in the program's
// words, the caption of the message and its kind. The core returns notices (or raises a
// Failure); the window shows them, in the order given.

#include <QString>

#include <functional>
#include <vector>

namespace kv {

enum class MsgIcon { None, Information, Warning, Error, Question };

struct Notice {
    QString caption;
    QString text;
    MsgIcon icon = MsgIcon::Information;

    bool operator==(const Notice &) const = default;
};

using Notices = std::vector<Notice>;

// A question the core puts to the user through its caller, who shows it with the buttons Yes
// and No: true for Yes.
using Confirm = std::function<bool(const Notice &question)>;

// An existing file the user chooses to open, with the dialog's caption, the folder (or the file)
// it starts at and its filter; empty when the user cancelled.
using ChooseFile = std::function<QString(const QString &caption, const QString &dir, const QString &filter)>;

}  // namespace kv
