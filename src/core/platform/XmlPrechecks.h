#pragma once
// The checks an XML input file passes before a reader takes it in (xml::readDocument() and
// the others in XmlReader.h make them), and the limits both readers hold a document to as
// well: a run of bytes without a '<' longer than MaxRunSize, bytes that do not decode in the
// document's encoding, characters XML forbids and an element with more than MaxAttributes
// attributes are refused (InputFileError in Russian naming the file and the line). Also
// what a document is for the choice of reader, and the bytes the general reader is given.

#include <QByteArray>
#include <QString>
#include <QStringView>

namespace kv::xml {

// The most bytes a document may hold in a row without a '<': a start tag with its
// attributes and the text after it. Far more than any value of the program's files.
inline constexpr qsizetype MaxRunSize = qsizetype(1) << 20;
// The most attributes one element may carry. An element of the program's files carries
// three at most (a Row's); the rest is room for the namespace and schema declarations
// that other writers add.
inline constexpr int MaxAttributes = 16;

// Raises "Ошибка в XML-файле NAME (строка N): what" ("Ошибка в XML-файле (строка N): what"
// without a name).
[[noreturn]] void failIn(const QString &documentName, qint64 line, const QString &what);
// The message failIn() raises.
QString fileMessage(const QString &documentName, qint64 line, const QString &what);
// What is wrong with a run longer than MaxRunSize, without the file and the line: with the
// place longRunPlace() gives, "атрибут или текст больше допустимого размера: в значении
// элемента NAME более 1048576 байт подряд без знака "<"".
QString longRunText(const QString &place = {});
// Where the run that begins at at (just after a '<', see findLongRun()) lies, in words read
// from the markup it begins with: "в значении элемента Column (Field="GR3")", "в атрибуте X
// элемента Row", "в тексте после элемента NAME", "в теге элемента Row"; empty where it begins a
// comment, a CDATA section or an instruction, or the document is not in UTF-8 or
// Windows-1251 (windows1251: the document's encoding).
QString longRunPlace(const QByteArray &document, qsizetype at, bool windows1251);
// What is wrong with an element that has count attributes, more than MaxAttributes.
QString tooManyAttributes(QStringView element, qsizetype count);

// How readDocument() reads a document.
struct DocumentForm {
    bool plain = false;        // the fast reader can try it
    bool windows1251 = false;  // its declaration names Windows-1251
};
// The form of the document; with windows1251 false, a document declared in Windows-1251
// is left to the general reader (which refuses that encoding).
DocumentForm documentForm(const QByteArray &document, bool windows1251);
// The first run of more than MaxRunSize bytes without a '<' in the document: where it
// begins (just after a '<', or at the document's start) and its line; at is -1 when there is none.
// Quick: it looks at the '<' only.
struct LongRun {
    qsizetype at = -1;
    qint64 line = 0;
};
LongRun findLongRun(const QByteArray &document);
// Refuses, naming the line and what was found, bytes that do not decode in the document's
// encoding (Windows-1251 when form says so, else UTF-8 when the document declares no other)
// and the characters below U+0020 that XML forbids (all but tab, line feed and carriage return).
void checkBytes(const QByteArray &document, const DocumentForm &form, const QString &documentName);
// Refuses, naming the line and the element, an element with more than MaxAttributes
// attributes (namespace declarations included). Quick: one pass over the markup, in the
// document's encoding (Windows-1251 when form says so).
void checkAttributes(const QByteArray &document, const DocumentForm &form, const QString &documentName);
// The document as the general reader takes it: a document in Windows-1251 as UTF-8.
QByteArray generalDocument(const QByteArray &document, const DocumentForm &form);

}  // namespace kv::xml
