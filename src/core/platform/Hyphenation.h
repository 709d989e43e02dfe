#pragma once
// Breaking Russian words and titles into lines. Words break by Liang's hyphenation patterns
// for Russian (libhyphen with the patterns of hyphen-ru, looked up beside the program, then in
// the system's folder); a compound word also breaks after its hyphen.

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <memory>

namespace kv {

class Hyphenation {
public:
    // A place where a word may end a line: the line keeps the word's first `at` characters
    // and, when `hyphen`, gets a "-" after them (no hyphen after a compound word's own).
    struct Break {
        qsizetype at = 0;
        bool hyphen = true;
        bool operator==(const Break &) const = default;
    };

    // Loads the first patterns file found: `hyph_ru_RU.dic` in each folder of `folders`, in
    // order. Without one, words break only after a compound word's hyphen.
    explicit Hyphenation(const QStringList &folders);
    ~Hyphenation();
    Hyphenation(const Hyphenation &) = delete;
    Hyphenation &operator=(const Hyphenation &) = delete;

    // The patterns of the program: in its folder (the core library's), else in the system's folder. Loaded once, on
    // first use; read-only afterwards, so any thread may use it.
    static const Hyphenation &russian();

    // Whether hyphenation patterns were found; the file they came from.
    bool hasPatterns() const { return m_dict != nullptr; }
    const QString &patternsFile() const { return m_file; }

    // Where `word` (one word, no blanks) may break, in increasing order: at hyphenation points
    // of its runs of letters (at least two letters on either side of a break; none in an
    // abbreviation, a run of at most five capitals), and after a
    // hyphen that joins two runs of letters with at least two before it and three after it
    // (so that "ТОП-50", "гр.8-11" or "из-за" stay whole).
    QList<Break> breaks(QStringView word) const;

    // Lines of a text no wider than `fits` allows: its paragraphs ("\n") broken between words
    // first; a word wider than a whole line is broken at its last break point whose piece
    // (with its hyphen) fits, and so on. A piece with no such point stands whole on its own
    // line, and `whole` is false.
    struct Wrapped {
        QStringList lines;
        bool whole = true;  // every line fits
    };
    using Fits = std::function<bool(const QString &line)>;
    Wrapped wrap(const QString &text, const Fits &fits) const;

private:
    struct Dict;
    Dict *m_dict = nullptr;
    QString m_file;
};

}  // namespace kv
