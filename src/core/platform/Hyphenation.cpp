#include "platform/Hyphenation.h"

#include "platform/ProgramLibrary.h"

#include <QFile>

#include <hyphen.h>

#include <cstdlib>
#include <vector>

namespace kv {

namespace {

const QString PatternsFile = QStringLiteral("hyph_ru_RU.dic");
const QString SystemFolder = QStringLiteral("/usr/share/hyphen");

// The patterns are kept in the code page their file names on its first line; the two the
// Russian patterns come in.
enum class Encoding { Koi8r, Utf8 };

// Lower-case Russian letters in the order of their KOI8-R codes 0xC0 to 0xDF.
constexpr char16_t Koi8Lower[] = u"юабцдефгхийклмнопярстужвьызшэщчъ";

// A run of lower-case letters in the patterns' code page, one byte or sequence per letter;
// false when a letter has no code there.
bool encode(QStringView letters, Encoding encoding, std::string &out)
{
    out.clear();
    if (encoding == Encoding::Utf8) {
        out = letters.toUtf8().toStdString();
        return true;
    }
    for (const QChar c : letters) {
        const char16_t u = c.unicode();
        if (u < 0x80) {
            out += char(u);
        } else if (u == u'ё') {
            out += char(0xA3);
        } else {
            const char16_t *at = std::char_traits<char16_t>::find(Koi8Lower, 32, u);
            if (!at) return false;
            out += char(0xC0 + (at - Koi8Lower));
        }
    }
    return true;
}

// Whether the word may break after the hyphen at i: letters on both sides, at least two
// before it and three after it.
bool compoundHyphen(QStringView word, qsizetype i)
{
    if (word[i] != u'-' || i < 2 || i + 4 > word.size()) return false;
    for (qsizetype k = i - 2; k < i + 4; ++k)
        if (k != i && !word[k].isLetter()) return false;
    return true;
}

// Abbreviations are not broken: a run of at most five capitals ("ОКПО", "ППССЗ").
bool abbreviation(QStringView letters)
{
    if (letters.size() > 5) return false;
    for (const QChar c : letters)
        if (!c.isUpper()) return false;
    return true;
}

}  // namespace

struct Hyphenation::Dict {
    HyphenDict *dict = nullptr;
    Encoding encoding = Encoding::Koi8r;
    ~Dict()
    {
        if (dict) hnj_hyphen_free(dict);
    }
};

Hyphenation::Hyphenation(const QStringList &folders)
{
    for (const QString &folder : folders) {
        const QString path = folder + QLatin1Char('/') + PatternsFile;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QByteArray charset = file.readLine().trimmed().toUpper();
        file.close();
        Encoding encoding;
        if (charset == "KOI8-R")
            encoding = Encoding::Koi8r;
        else if (charset == "UTF-8")
            encoding = Encoding::Utf8;
        else
            continue;
        HyphenDict *dict = hnj_hyphen_load(QFile::encodeName(path).constData());
        if (!dict) continue;
        m_dict = new Dict{dict, encoding};
        m_file = path;
        return;
    }
}

Hyphenation::~Hyphenation()
{
    delete m_dict;
}

const Hyphenation &Hyphenation::russian()
{
    static const Hyphenation patterns([] {
        // The program's folder is the core's: the program file that runs it may be elsewhere.
        QStringList folders;
        if (const QString programFolder = coreLibraryDir(); !programFolder.isEmpty()) folders << programFolder;
        folders << SystemFolder;
        return folders;
    }());
    return patterns;
}

QList<Hyphenation::Break> Hyphenation::breaks(QStringView word) const
{
    QList<Break> result;
    std::string bytes;
    std::vector<char> hyphens;
    for (qsizetype i = 0; i < word.size();) {
        if (!word[i].isLetter()) {
            if (i + 1 < word.size() && compoundHyphen(word, i)) result.append({i + 1, false});
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < word.size() && word[end].isLetter()) ++end;
        const qsizetype length = end - i;
        if (m_dict && length >= 4 && !abbreviation(word.mid(i, length)) && encode(word.mid(i, length).toString().toLower(), m_dict->encoding, bytes)) {
            hyphens.assign(bytes.size() + 5, 0);
            char **rep = nullptr;
            int *pos = nullptr;
            int *cut = nullptr;
            const int failed = hnj_hyphen_hyphenate3(m_dict->dict, bytes.data(), int(bytes.size()), hyphens.data(), nullptr,
                                                     &rep, &pos, &cut, 2, 2, 2, 2);
            if (rep) {
                for (size_t k = 0; k < bytes.size(); ++k) std::free(rep[k]);
                std::free(rep);
            }
            std::free(pos);
            std::free(cut);
            // A break after the letter k of the run; the patterns give one entry a letter
            // (a code of a UTF-8 file counts as one letter once normalised by the library).
            if (!failed)
                for (qsizetype k = 1; k + 1 < length; ++k)
                    if (hyphens[size_t(k - 1)] & 1) result.append({i + k, true});
        }
        i = end;
    }
    return result;
}

Hyphenation::Wrapped Hyphenation::wrap(const QString &text, const Fits &fits) const
{
    Wrapped wrapped;
    // A piece of a paragraph: a word, or a part of a compound word after its hyphen, which
    // joins the line before it without a blank.
    struct Piece {
        QString text;
        bool glued = false;
    };
    for (const QString &paragraph : text.split(u'\n')) {
        QList<Piece> pieces;
        for (const QString &word : paragraph.split(u' ', Qt::SkipEmptyParts)) {
            qsizetype from = 0;
            for (const Break &b : breaks(word)) {
                if (b.hyphen) continue;
                pieces.append({word.mid(from, b.at - from), from > 0});
                from = b.at;
            }
            pieces.append({word.mid(from), from > 0});
        }
        QString line;
        for (const Piece &piece : pieces) {
            const QString joined = line.isEmpty() ? piece.text : line + (piece.glued ? QString() : QStringLiteral(" ")) + piece.text;
            if (fits(joined)) {
                line = joined;
                continue;
            }
            if (!line.isEmpty()) wrapped.lines << line;
            line = piece.text;
            if (fits(line)) continue;
            // A piece wider than a whole line breaks at its hyphenation points: each line takes
            // as much of what is left as fits with its hyphen.
            const QList<Break> points = breaks(piece.text);
            qsizetype from = 0;
            while (!fits(line)) {
                qsizetype cut = from;
                for (const Break &b : points) {
                    if (!b.hyphen || b.at <= from) continue;
                    if (!fits(piece.text.mid(from, b.at - from) + QLatin1Char('-'))) break;
                    cut = b.at;
                }
                if (cut == from) {
                    wrapped.whole = false;
                    break;
                }
                wrapped.lines << piece.text.mid(from, cut - from) + QLatin1Char('-');
                from = cut;
                line = piece.text.mid(from);
            }
        }
        wrapped.lines << line;
    }
    return wrapped;
}

}  // namespace kv
