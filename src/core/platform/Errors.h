#pragma once
// The program's failures. Each carries the text the user reads, in Russian; the class says
// what failed (the database, the network, an archive, a file, an input file's content), so
// that a caller can tell them apart where it must, and catch Failure where any will do.

#include <QString>

#include <exception>
#include <stdexcept>
#include <string>

namespace kv {

// A failure told to the user in the program's words. Thrown as it is for a refusal of the
// program or a mistake of the user that none of the classes below describes.
class Failure : public std::runtime_error {
public:
    // message: the whole text the user reads, also what() (in UTF-8).
    explicit Failure(const QString &message) : Failure(message, message.toStdString()) {}
    // The text the user reads.
    const QString &message() const { return m_message; }
    // The cause passes (a full disk, a database locked by another connection, ...): nothing
    // is wrong with what was to be done, and it can be done once the cause is removed.
    virtual bool fromEnvironment() const { return false; }

protected:
    // A failure whose what() keeps another text than the one the user reads.
    Failure(const QString &message, const std::string &what) : std::runtime_error(what), m_message(message) {}

private:
    QString m_message;
};

// A request to a server that could not be made or whose answer is not one the program can use.
class NetworkError : public Failure {
public:
    using Failure::Failure;
};

// An archive that cannot be read or written, or an entry of it that is damaged.
class ArchiveError : public Failure {
public:
    using Failure::Failure;
};

// A file or folder the system did not let the program read, write or create.
class FileError : public Failure {
public:
    using Failure::Failure;
};

// A file the program reads (a document, a branch's file, a backup, a template, a rule file)
// whose content it cannot take; the message names the file and, where it can, the line.
class InputFileError : public Failure {
public:
    using Failure::Failure;
};

// A failure of the platform that keeps the platform's own text as what() and tells the user,
// first, what it means in the program's words; the platform's text follows as a detail.
class ExplainedError : public Failure {
public:
    ExplainedError(const QString &original, const QString &explanation);
};

// A text met in an input file as a message quotes it: in double quotes, its first `shown`
// characters after the blanks and line breaks around it, "…" when it goes on; line breaks
// inside it show as blanks, and a tab or a character that would show as nothing or as a
// plain blank is named in «» ("1«табуляция»2", "1«неразрывный пробел»000",
// "«пробел нулевой ширины»").
QString quotedText(QStringView text, qsizetype shown = 40);
// The same with the blanks and line breaks around the text kept, for a value where they are
// no layout of the file but part of it (an attribute's), and line breaks named as a tab is:
// " 1", "1«табуляция»", "1«перевод строки»".
QString quotedWhole(QStringView text, qsizetype shown = 40);

// The text the user reads of any exception: a Failure's message, running out of memory and
// an ExplainedError told in Russian with the platform's text as the detail, another
// exception's own text, and a general text for an exception of no known type.
QString errorMessage(const std::exception_ptr &e);
// The same of the exception being handled (to be called inside a catch block).
QString errorMessage();

}  // namespace kv
