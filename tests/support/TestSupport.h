#pragma once
// Shared test fixtures: a temporary program folder with a fresh database, and a record of what
// the window would tell the user around a command of the core.

#include "startup/DataModule.h"
#include "platform/Notice.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <ostream>

// Readable QString values in test failure messages.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace kv::test {

// What the window would tell the user around a command of the core, recorded in the order it
// would be shown: the notices the command returned, the questions it put (answered from
// `answers`) and the files it asked for (`fileNames`), and a failure it raised (shown as the
// window's error handler shows it: "Ошибка", the error's text).
class Told {
public:
    struct Entry {
        QString caption;
        QString text;
        MsgIcon icon;
        bool question = false;  // put with Yes and No
    };
    std::vector<Entry> messages;
    std::deque<bool> answers;       // Yes (true) or No, in order; Yes otherwise
    std::deque<QString> fileNames;  // files to choose, in order; none (cancelled) otherwise

    void tell(const Notices &notices);
    void tell(const Notice &notice) { tell(Notices{notice}); }
    Confirm confirm();
    ChooseFile chooseFile();
    // Runs the command; a failure it raises is recorded as the window shows it. True when it
    // ended normally.
    bool guarded(const std::function<void()> &command);
};

// A program folder in a temporary directory holding a copy of the built database.
class ProgramDir {
public:
    explicit ProgramDir(bool withDatabase = true);
    QString path() const { return m_dir.path(); }
    QString file(const QString &name) const { return m_dir.filePath(name); }
    void writeFile(const QString &name, const QByteArray &data) const;
    // Copies the shipped sample inputs beside the program.
    void addSamples() const;
    std::unique_ptr<DataModule> dataModule() const;

private:
    QTemporaryDir m_dir;
};

// A folder of rule files in a temporary directory.
class RuleFolder {
public:
    QString path() const { return m_dir.path(); }
    // Writes a file, making its folders ("query1/a.rules").
    void put(const QString &name, const QByteArray &text) const;

private:
    QTemporaryDir m_dir;
};

// Inserts one T_DATA row; value columns not given keep their default.
void insertDataRow(db::Connection &conn, long long org, int form, int vo, int section, int row, long long dic,
                   const std::map<int, db::Value> &values);

// Opens the database of a program folder with the default key.
std::unique_ptr<db::Connection> openDatabase(const ProgramDir &dir);

// The text of an RTF file as the Debian reader unrtf gives it (--text); its text output
// writes characters outside ASCII as "&#N;", which are turned back into characters here.
// Every run of white space (cell and line breaks) becomes one blank. Empty when unrtf fails.
QString rtfText(const QString &rtfFile);

}  // namespace kv::test
