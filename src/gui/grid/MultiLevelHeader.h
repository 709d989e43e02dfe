#pragma once
// Horizontal header with titles of several levels. A column title is the model's horizontal
// display text, its levels separated by "|", the first part on top. Neighbouring columns
// whose titles begin with the same parts share those title cells; a column with fewer
// parts than the header is deep stretches its last part down to the bottom row. Parts
// that do not fit a cell's width wrap between words, and a word wider than its cell breaks
// at its hyphenation points (Hyphenation::wrap); the title rows grow until every part shows
// whole, up to a maximum that leaves the grid room for a few rows. Every title of a header is
// set in one type: the header's own, or, when its rows cannot grow enough, a narrower or
// smaller one, never below a readable size. A part still too wide or too long there ends
// with "…" and shows its whole text as a tool tip.

#include <QAbstractScrollArea>
#include <QCache>
#include <QHeaderView>
#include <QList>
#include <QPointer>
#include <QStringList>

namespace kv {

class MultiLevelHeader : public QHeaderView {
    Q_OBJECT
public:
    // One drawn title cell: the part at `level` shared by the visible columns from
    // firstColumn to lastColumn (logical indexes, the first and last of the run in visual
    // order). A column's last part reaches down to lastLevel, the bottom row; every other
    // cell has lastLevel == level.
    struct Cell {
        int level = 0;
        int firstColumn = 0;
        int lastColumn = 0;
        QString text;
        int lastLevel = 0;
        bool operator==(const Cell &) const = default;
    };

    explicit MultiLevelHeader(QWidget *parent = nullptr);
    ~MultiLevelHeader() override;

    // A title part wrapped to a cell width in one font.
    struct Measure;

    // The parts of a title: "A|b|1" gives "A", "b", "1".
    static QStringList titleParts(const QString &title);

    // Number of title rows: the most parts of any visible column (at least 1).
    int depth() const;
    // Height of each title row, top first; their sum is the header's height.
    QList<int> levelHeights() const;
    // Title cells of the visible columns, by level, then in visual order.
    QList<Cell> layoutCells() const;
    // Where a cell is drawn, in viewport coordinates (follows the scroll offset).
    QRect cellRect(const Cell &cell) const;

    // Takes the number of title rows and their heights from `source`, so that two headers
    // shown side by side (a grid and its frozen part) line up row for row.
    void setLevelSource(MultiLevelHeader *source);

    void setModel(QAbstractItemModel *model) override;
    QSize sizeHint() const override;

    // The font of a cell's text (the same for every cell of the header), the text as drawn
    // (broken into lines, cut with "…" where it does not fit) and whether it is cut. Fitted
    // once per layout.
    QFont cellFont(const Cell &cell) const;
    QString shownText(const Cell &cell) const;
    bool isCut(const Cell &cell) const;
    // The most the title rows may take together: the grid's height less room for
    // RowsBelowTitles rows and the scroll bar, at least half the grid's height and
    // MinimumTitleLines lines; 0 (no maximum) for a header outside a grid.
    int maximumTitleHeight() const;
    static constexpr int RowsBelowTitles = 2;
    // The height the title rows take to show every title whole in the smallest type.
    int leastTitleHeight() const;
    static constexpr int MinimumTitleLines = 3;
    // The smallest type the titles are set in: points, and percent of the font's normal width.
    static constexpr qreal SmallestPointSize = 7;
    static constexpr int NarrowestStretch = 75;

    // The tool tip at a point of the viewport: the whole text of the title cell there when
    // the cell shows it cut; empty otherwise.
    QString cellHint(const QPoint &pos) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *object, QEvent *event) override;

private:
    struct Fit {
        QFont font;
        QString text;
        bool cut = false;
    };
    Fit fit(const QString &text, int width, int height, const QFont &font) const;
    Fit fitOf(const Cell &cell) const;
    void invalidateLayout();
    void watchView();
    void checkHeights();
    void ensureLayout() const;
    QList<int> grownHeights(const QList<Cell> &cells, int depth, const QFont &type, bool *whole) const;
    QString title(int logicalIndex) const;
    int lineHeight() const;
    int textMargin() const;
    int cellWidth(const Cell &cell) const;
    QCache<QString, Measure> &measures() const;

    QPointer<MultiLevelHeader> m_source;
    // The grid whose resizes are watched, held as a plain object: its events still arrive while
    // it is being destroyed, when it is no longer a scroll area.
    QPointer<QObject> m_view;
    QMetaObject::Connection m_sourceConnection;
    QList<QMetaObject::Connection> m_modelConnections;

    mutable bool m_dirty = true;
    mutable bool m_layoutValid = false;
    mutable QList<int> m_layoutKey;
    mutable QStringList m_layoutTitles;
    mutable int m_depth = 1;
    mutable QList<Cell> m_cells;
    mutable QList<int> m_heights;
    mutable QList<Fit> m_fits;
    mutable qsizetype m_step = 0;  // the type every title is set in: a step of fontSteps()
    mutable int m_leastHeight = -1;  // leastTitleHeight() of the layout, once asked for
    // Title parts wrapped to their widths: a grid's columns repeat their titles, and every
    // column sized in turn measures the same titles again. Kept with the header, that is with
    // its section's grid, for as long as the grid lives.
    mutable QCache<QString, Measure> m_measures{2000};
    QList<int> m_reportedHeights;
    int m_reportedLeastHeight = -1;
    bool m_checkPending = false;
};

}  // namespace kv
