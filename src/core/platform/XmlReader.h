#pragma once
// A reader of XML input files that walks elements without recursion: nesting deeper than
// a limit, a value element holding child elements, text other than white space among the
// children of an element that holds elements only, a character XML forbids, bytes that do
// not decode in the document's encoding, an element with more than MaxAttributes attributes
// (refused before any reader takes the element in, so that no element costs more than time
// linear in its size), an attribute or a run of text larger than MaxRunSize,
// a value larger than MaxRunSize (however comments and CDATA sections split it) and a
// document that is not well-formed are errors (InputFileError) in Russian naming the file and
// the line. Entities follow QXmlStreamReader: internal ones are expanded within its
// expansion limit, external ones are never fetched, and a reference to one is an error.
//
// A document held in memory is best read with readDocument(): it first walks the document
// with a fast reader of plain documents (elements, attributes, text, character and the
// predefined entity references, comments, CDATA sections; UTF-8 or Windows-1251). When that
// reader meets anything else (a document type declaration, a processing instruction, a
// namespace prefix, another encoding) or anything fails while it reads, the whole reading
// starts over with the general reader, whose outcome and messages stand.
//
// The checks made before a reader takes a document, and the limits, are in XmlPrechecks.h;
// the fast reader is XmlPlainReader.h.

#include "platform/Errors.h"
#include "platform/XmlPrechecks.h"

#include <QBuffer>
#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

class QIODevice;

namespace kv::xml {

class PlainReader;

// The refusal of a run of more than Reader::MaxRunSize bytes without a '<', raised where the
// general reader reaches the run: a reader of records can name what it was reading there.
class LongRunError : public InputFileError {
public:
    LongRunError(const QString &message, qint64 line, const QString &reason)
        : InputFileError(message), m_line(line), m_reason(reason)
    {
    }
    qint64 line() const { return m_line; }
    // What is wrong, without the file and the line.
    const QString &reason() const { return m_reason; }

private:
    qint64 m_line;
    QString m_reason;
};

// The bytes of a document read in pieces: fills up to size bytes at to and returns how many, 0
// at the end of the document. It raises a Failure when the bytes cannot be had.
using Source = std::function<qsizetype(char *to, qsizetype size)>;

class Reader {
public:
    // Far deeper than any input file of the program.
    static constexpr int DefaultMaxDepth = 32;
    // The limits that the checks before reading hold a document to (XmlPrechecks.h).
    static constexpr qsizetype MaxRunSize = xml::MaxRunSize;
    static constexpr int MaxAttributes = xml::MaxAttributes;

    // The general reader of a device.
    explicit Reader(QIODevice &device, int maxDepth = DefaultMaxDepth);
    ~Reader();
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    // Steps to the next child element of the current element (the document element when
    // nothing has been read yet); false when the current element ends instead. The current
    // element holds elements only: text other than white space before the child is an error.
    bool nextChild();
    // Reads the current element to its end and returns its text. Child elements are an
    // error: a value is text only.
    QString text() { return textView().toString(); }
    // The same without a copy: valid until the reader moves on.
    QStringView textView();
    // Skips the rest of the current element, however deep, text and all.
    void skip();
    // Reads to the end of the document; anything not well-formed after the document
    // element is an error.
    void finish();

    QString name() const { return nameView().toString(); }
    // The same without a copy: valid until the reader moves on.
    QStringView nameView() const;
    QString attribute(const QString &name) const;
    // The same without a copy: valid until the reader moves on.
    QStringView attributeView(QLatin1StringView name) const;
    // The line the reader has reached (of the element just entered, after nextChild()).
    qint64 line() const;
    int depth() const { return m_depth; }

    // The name of the document that messages give ("kvarnetdbf.xml", ...).
    void setDocumentName(const QString &name) { m_documentName = name; }
    const QString &documentName() const { return m_documentName; }

    // Raises "Ошибка в XML-файле NAME (строка N): what" for the current line.
    [[noreturn]] void fail(const QString &what) const { failAt(line(), what); }
    [[noreturn]] void failAt(qint64 line, const QString &what) const { failIn(m_documentName, line, what); }
    [[noreturn]] static void failIn(const QString &documentName, qint64 line, const QString &what)
    {
        xml::failIn(documentName, line, what);
    }

    // What the fast reader raises for a document it does not read itself.
    struct Unsupported {};
    // The fast reader of a whole document (see readDocument()); raises Unsupported.
    Reader(const QByteArray &document, bool windows1251, int maxDepth);
    // The fast reader of a document read in pieces from the source, which it calls until the
    // document ends (see readDocumentInPieces()); raises Unsupported.
    Reader(const Source &source, bool windows1251, int maxDepth);
    // Reads the rest of a document read in pieces up to its end, unread.
    void drain();
    // The general reader's device holds the document up to the '<' before a run too long to be
    // read, which begins on the line at the place (longRunPlace()): where the device ends, the
    // reader raises LongRunError.
    void endsBeforeLongRun(qint64 line, const QString &place = {})
    {
        m_longRunLine = line;
        m_longRunPlace = place;
    }

private:
    [[noreturn]] void failOnError() const;
    [[noreturn]] void failLongRun() const;
    bool step(bool elementsOnly);
    void checkToken(bool elementsOnly) const;

    std::unique_ptr<PlainReader> m_plain;  // the fast reader, or the general one when null
    QXmlStreamReader m_xml;
    QString m_text;
    QString m_documentName;
    std::vector<QString> m_open;  // the general reader's open elements, by name
    int m_maxDepth;
    int m_depth = 0;
    qint64 m_longRunLine = 0;  // see endsBeforeLongRun()
    QString m_longRunPlace;
};

// Runs the general reader over bytes (already checked and, from Windows-1251, converted);
// longRunLine, longRunPlace: see Reader::endsBeforeLongRun() (0: the bytes are the whole document).
template <class Read>
decltype(auto) readGeneral(const QByteArray &document, Read &&read, int maxDepth, const QString &documentName = {},
                           qint64 longRunLine = 0, const QString &longRunPlace = {})
{
    QBuffer buffer;
    buffer.setData(document);
    buffer.open(QIODevice::ReadOnly);
    Reader reader(buffer, maxDepth);
    reader.setDocumentName(documentName);
    if (longRunLine > 0) reader.endsBeforeLongRun(longRunLine, longRunPlace);
    return read(reader);
}
// Checks the bytes of a document and runs the general reader over them. A run too long to be
// read ends what the reader is given (and checked): it is refused where the reader reaches it,
// so that a reader of records can name the record (LongRunError).
template <class Read>
decltype(auto) readGeneral(const QByteArray &document, const DocumentForm &form, Read &&read, int maxDepth,
                           const QString &documentName = {})
{
    const LongRun run = findLongRun(document);
    const QByteArray part = run.at < 0 ? document : QByteArray::fromRawData(document.constData(), std::max<qsizetype>(run.at - 1, 0));
    checkBytes(part, form, documentName);
    checkAttributes(part, form, documentName);
    return readGeneral(generalDocument(part, form), read, maxDepth, documentName, run.line,
                       run.at < 0 ? QString() : longRunPlace(document, run.at, form.windows1251));
}

// Returns read(reader) for the document, read as the comment at the top says. read must be
// able to run twice: a failed first run leaves nothing behind. With windows1251, a document
// whose declaration names Windows-1251 is read in that encoding. Messages name the document
// by documentName.
template <class Read>
decltype(auto) readDocument(const QByteArray &document, Read &&read, bool windows1251 = false,
                            int maxDepth = Reader::DefaultMaxDepth, const QString &documentName = {})
{
    const DocumentForm form = documentForm(document, windows1251);
    if (form.plain) {
        try {
            Reader reader(document, form.windows1251, maxDepth);
            reader.setDocumentName(documentName);
            return read(reader);
        } catch (const Reader::Unsupported &) {
        } catch (const Failure &) {
        }
    }
    return readGeneral(document, form, read, maxDepth, documentName);
}

// Returns read(reader) for a document read in pieces: open() gives its source (a failure to
// open it is raised as it is), and the fast reader takes the document piece by piece as the
// source gives it, so that it is never held whole. When the fast reader does not take the
// document, or anything fails while it reads (the source included), the reading starts over
// on the whole document as whole() gives it, as readDocument() reads it; its outcome and
// messages stand. read must be able to run twice and must read the document to its end
// (Reader::finish()).
template <class Open, class Whole, class Read>
decltype(auto) readDocumentInPieces(Open &&open, Whole &&whole, Read &&read, bool windows1251 = false,
                                    int maxDepth = Reader::DefaultMaxDepth, const QString &documentName = {})
{
    bool unsupported = false;
    {
        const Source source = open();
        try {
            Reader reader(source, windows1251, maxDepth);
            reader.setDocumentName(documentName);
            decltype(auto) result = read(reader);
            reader.drain();
            return result;
        } catch (const Reader::Unsupported &) {
            unsupported = true;
        } catch (const Failure &) {
        }
    }
    const QByteArray document = whole();
    // What failed on the fast reader fails on it again: only the general reader is left.
    if (!unsupported) return readGeneral(document, documentForm(document, windows1251), read, maxDepth, documentName);
    return readDocument(document, read, windows1251, maxDepth, documentName);
}

}  // namespace kv::xml

