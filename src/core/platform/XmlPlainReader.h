#pragma once
// The fast reader behind xml::Reader (XmlReader.h): plain documents (elements, attributes,
// text, character and the predefined entity references, comments, CDATA sections; UTF-8 or
// Windows-1251), whole or read in pieces.

#include "platform/XmlReader.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <string>
#include <vector>

namespace kv::xml {

// Walks the bytes of a whole document. Everything it passes over is checked as the general
// reader would; whatever it does not handle itself raises Reader::Unsupported.
// Its members are the core's own (hidden): each step of the reader calls the small ones in place.
class Q_DECL_HIDDEN PlainReader {
public:
    PlainReader(const QByteArray &document, qsizetype start, bool windows1251);

    // A document read in pieces from the source: its first piece is in buffer, the window
    // that the reader moves along the document (at most Capacity bytes).
    PlainReader(const Source &source, QByteArray &&buffer, qsizetype start, bool windows1251);

    // The window of a document read in pieces: every step of the reader starts with at least
    // Lookahead bytes ahead of it (or the rest of the document), which holds any run of white
    // space, start tag and run of text the reader takes (Reader::MaxRunSize bytes at most
    // each); a construct that does not end within it is left to the general reader.
    static constexpr qsizetype Lookahead = 2 * Reader::MaxRunSize + 4096;
    static constexpr qsizetype Capacity = 4 * Reader::MaxRunSize + 65536;

    // The first bytes of the document, at most Capacity of them.
    static QByteArray firstPiece(const Source &source);

    // As Reader::nextChild(); depth is the reader's. With elementsOnly, text other than white
    // space among the children is left to the general reader.
    bool nextChild(int &depth, int maxDepth, bool elementsOnly);

    // The text of the element just entered, to its end.
    QStringView text(int &depth);

    void finish();

    // The rest of a document read in pieces, read to its end (where the source checks it).
    void drain();

    QStringView name() const;
    QStringView attribute(QLatin1StringView name) const;
    QStringView attribute(QStringView name) const;
    qint64 line() const;

private:
    struct Attribute {
        const char *name;
        qsizetype nameSize;
        const char *value;
        qsizetype valueSize;
        bool declaration;  // of a namespace: not an attribute of the element
    };

    [[noreturn]] static void unsupported() { throw Reader::Unsupported(); }

    // The end of an element written as "<name/>".
    void closeEmpty(int &depth);

    bool startsWith(const char *text) const;

    // Steps over one character that is not ASCII, checking it is one an XML document may hold;
    // its code when wanted.
    char32_t nonAscii(const char *&p) const;

    static void put(char16_t *&out, char32_t c);

    // A reference at p ("&...;"): its character, p moved past it.
    static char32_t reference(const char *&p, const char *end);

    // White space between elements, passed over up to the next '<'; anything else is left
    // to the general reader.
    void skipSpaces();

    // Text between elements, passed over up to the next '<'.
    void skipText();

    // Blanks and comments outside the document element.
    void skipMisc();

    // At least size characters of room in the buffer.
    static char16_t *room(std::vector<char16_t> &buffer, qsizetype size);

    QStringView textView() const { return QStringView(m_text.data(), m_textSize); }

    // Text of a value up to the next '<', decoded after the text so far (no more characters
    // than bytes).
    void decodeText();

    // A comment at m_pos, passed over; false when there is none.
    bool comment();

    // A CDATA section at m_pos, its text added to the text so far when kept; false when there is none.
    bool cdata(bool keep);

    const char *nameAt(const char *p) const;
    const char *spaces(const char *p) const;

    // The name of an attribute at p: a plain name or a namespace declaration ("xmlns",
    // "xmlns:prefix"); other prefixes are left to the general reader.
    const char *attributeName(const char *p, Attribute &a) const;

    const char *nameAtPrefixed(const char *p) const;

    // A namespace declaration the general reader takes without a fault: its prefix a plain
    // name other than the reserved ones, bound to a name other than the reserved ones.
    static void checkDeclaration(QByteArrayView name, QByteArrayView value);

    void startTag();
    void endTag();
    QStringView attributeValue(size_t i) const;

    // Moves the window of a document read in pieces on when fewer than Lookahead bytes are
    // ahead: what the reader still points to is kept, and the rest filled from the source.
    void ensure();

    // The runs without a '<' in the bytes just come from the source, counted on from the
    // bytes before them: a document with a run longer than Reader::MaxRunSize is left to the
    // general reader, as a whole document is (findLongRun()).
    // Each step looks for the last '<' of the longest stretch the run may still take: the runs
    // before it are shorter than the stretch, and the run after it starts again.
    void checkRuns(const char *p, const char *end);

    QByteArray m_buffer;  // the window of a document read in pieces
    const char *m_begin;
    const char *m_pos;
    const char *m_end;
    const bool m_windows1251;
    Source m_source;
    bool m_eof = true;  // the document's last byte is in the window
    qsizetype m_run = 0;  // bytes since the last '<' of a document read in pieces
    bool m_rootDone = false;
    bool m_selfClosing = false;
    const char *m_elementName = nullptr;
    qsizetype m_elementNameSize = 0;
    const char *m_tagEnd = nullptr;  // the end of the start tag just read
    std::string m_openNames;  // of the open elements, one after the other
    std::vector<qsizetype> m_openStarts;
    std::vector<Attribute> m_attributes;
    mutable std::vector<QString> m_values;
    mutable std::vector<bool> m_valuesDecoded;
    mutable std::vector<char16_t> m_name;  // the name of the element, decoded
    std::vector<char16_t> m_text;          // the text of a value, decoded: its first m_textSize
    qsizetype m_textSize = 0;
    mutable const char *m_counted = m_begin;
    mutable qint64 m_lines = 1;
    qint64 m_linesAtBegin = 1;  // the line of the window's first byte
};

}  // namespace kv::xml
