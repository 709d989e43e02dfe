#pragma once
// Every modal message, question and file dialog of the windows goes through this one
// interface, so that tests can answer them and read their texts. The core asks nothing: it
// returns notices or raises a Failure, and a question it needs answered comes in with the call.

#include "platform/Notice.h"

#include <QString>

#include <exception>
#include <functional>

namespace kv {

enum MsgButton : int { Ok = 1, Cancel = 2, Yes = 4, No = 8 };

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // Shows a modal message box; returns the button pressed (one of MsgButton).
    virtual int message(const QString &caption, const QString &text, MsgIcon icon, int buttons) = 0;
    // An existing file to open; empty when cancelled.
    virtual QString openFileName(const QString &caption, const QString &dir, const QString &filter) = 0;
    // A file to write (dir may hold a proposed name); empty when cancelled. An existing
    // file is replaced without a question. selectedFilter, when given, receives the filter
    // the user left chosen (one of the ";;"-separated entries of filter).
    virtual QString saveFileName(const QString & /*caption*/, const QString & /*dir*/, const QString & /*filter*/,
                                 QString * /*selectedFilter*/ = nullptr)
    {
        return {};
    }

    // The exception (the very object) showException showed last through these dialogs.
    const std::exception_ptr &lastShown() const { return m_lastShown; }
    void setLastShown(std::exception_ptr e) { m_lastShown = std::move(e); }

private:
    std::exception_ptr m_lastShown;
};

// The first of the buttons, in the order Ok, Yes, No, Cancel: the answer of dialogs that
// have nobody to ask.
inline int firstButton(int buttons)
{
    for (int b : {Ok, Yes, No, Cancel})
        if (buttons & b) return b;
    return Ok;
}

inline int message(Dialogs &dialogs, const QString &caption, const QString &text, MsgIcon icon, int buttons = Ok)
{
    return dialogs.message(caption, text, icon, buttons);
}

// Shows a notice a command returned.
inline void tell(Dialogs &dialogs, const Notice &n) { message(dialogs, n.caption, n.text, n.icon); }

// Shows the notices a command returned, one after the other.
inline void tell(Dialogs &dialogs, const Notices &notices)
{
    for (const Notice &n : notices) tell(dialogs, n);
}

// Puts a question of the core to the user with the buttons Yes and No: true for Yes.
inline bool confirm(Dialogs &dialogs, const Notice &question)
{
    return message(dialogs, question.caption, question.text, question.icon, Yes | No) == Yes;
}

// The same as a Confirm the core takes.
inline Confirm confirmWith(Dialogs &dialogs)
{
    return [&dialogs](const Notice &question) { return confirm(dialogs, question); };
}

// The windows' error handler: shows the exception's message (errorMessage of
// platform/Errors.h) and returns, so the program keeps running.
void showException(Dialogs &dialogs, const std::exception_ptr &e);
// True when e (the very exception object) was the last one shown by showException through
// these dialogs: a failure remembered and handed out again, such as a broken rule file, is then
// not told twice.
bool alreadyShown(const Dialogs &dialogs, const std::exception_ptr &e);

// Runs a command; an exception it raises goes to showException. True when it ended normally.
bool guarded(Dialogs &dialogs, const std::function<void()> &command);

}  // namespace kv
