/*
 * Builds the about box: a fixed-size dialog with a white upper panel and a notice line under it.
 * The upper panel holds a painted emblem and a text column with no layout manager, which places
 * its children by hand on every resize: the title, the version row, then two contact rows that
 * share the height left over. Each contact label wraps its address at separator characters and
 * lowers its font until the bold lines fit its rectangle. The column then caps both contacts at
 * the smaller of the two sizes. The dialog filters the contact labels' events: hovering turns a
 * label bold, and a left-button release opens its link through the shell.
 */
#include "gui/dialogs/AboutBox.h"

#include "gui/platform/Shell.h"
#include "platform/Version.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace kv {


namespace {

// The program's emblem: a report sheet with a bar chart on a blue plate.
QPixmap drawEmblem(const QSize &size)
{
    // The pixmap is filled white first, so the corners left outside the rounded plate show white.
    QPixmap pm(size);
    pm.fill(Qt::white);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The plate keeps a 6-pixel border on each side; at the dialog's 184×94 size it spans 172×82
    // from (6,6).
    const QRectF plate(6, 6, size.width() - 12, size.height() - 12);
    QLinearGradient g(plate.topLeft(), plate.bottomRight());
    g.setColorAt(0, QColor(0x2B, 0x6C, 0xC4));
    g.setColorAt(1, QColor(0x16, 0x3E, 0x7A));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(plate, 10, 10);

    // The sheet.
    const QRectF sheet(plate.left() + 14, plate.top() + 12, 44, plate.height() - 24);
    // The outline cuts the sheet's top-right corner by 10 pixels each way. At the dialog's size
    // the sheet is 44 wide and 58 tall, from (20,18).
    QPainterPath page;
    page.moveTo(sheet.topLeft());
    page.lineTo(sheet.right() - 10, sheet.top());
    page.lineTo(sheet.right(), sheet.top() + 10);
    page.lineTo(sheet.bottomRight());
    page.lineTo(sheet.bottomLeft());
    page.closeSubpath();
    p.setBrush(Qt::white);
    p.drawPath(page);
    p.setPen(QPen(QColor(0x9F, 0xB6, 0xD8), 1.5));
    // The four ruled lines start 14 pixels below the sheet top and are 8 apart, so the last one
    // lies 38 pixels down, inside the 58-pixel sheet.
    for (int i = 0; i < 4; ++i) {
        const double y = sheet.top() + 14 + i * 8;
        p.drawLine(QPointF(sheet.left() + 6, y), QPointF(sheet.right() - 6, y));
    }
    // The chart.
    p.setPen(Qt::NoPen);
    const QColor bars[] = {QColor(0xF2, 0xB1, 0x34), QColor(0x5F, 0xC2, 0x7E), QColor(0xFF, 0xFF, 0xFF)};
    const double heights[] = {0.35, 0.6, 0.85};
    // All bars stand on one base, and their heights are fractions of the span from base to top.
    // With the plate running from 6 to 88, the base is 74, the top is 20 and the span is 54, so
    // the bars are about 18.9, 32.4 and 45.9 pixels tall.
    const double base = plate.bottom() - 14, top = plate.top() + 14;
    for (int i = 0; i < 3; ++i) {
        const double h = (base - top) * heights[i];
        p.setBrush(bars[i]);
        // The bars are 12 wide on an 18-pixel pitch. The sheet's right edge is at 64, so the bars
        // start at x = 78, 96 and 114, and the last ends at 126, inside the plate's right edge at
        // 178.
        p.drawRect(QRectF(sheet.right() + 14 + i * 18, base - h, 12, h));
    }
    // The name.
    QFont f(QStringLiteral("Tahoma"));
    // A pixel size, not a point size, keeps the lettering the same height in the pixmap whatever
    // the screen's DPI.
    f.setPixelSize(15);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    // The text box runs from x = 72 with a width of 178 − 64 − 10 = 104, and is 18 high at the
    // plate top, so the lettering is centred above the bars.
    p.drawText(QRectF(sheet.right() + 8, plate.top() + 4, plate.right() - sheet.right() - 10, 18), Qt::AlignCenter,
               QStringLiteral("Кварнет"));
    return pm;
}

// This changes only the weight of the label's current font; its family and size stay as they were.
void setBold(QLabel *label, bool bold)
{
    QFont f = label->font();
    f.setBold(bold);
    label->setFont(f);
}

// The characters of an address after which a line breaks best.
bool breaksAfter(QChar c)
{
    // Each listed character is a possible break point, since contains() compares one character at
    // a time.
    static const QString separators = QStringLiteral("/.@-_?&=:#+~,;");
    return separators.contains(c);
}

// The right part of the upper panel: the title, and under it the rows of the version and
// of the two contacts, each with its caption on the left. The contacts share the height the
// rows leave: each gets the lines it needs when both fit, else a share in proportion.
class AboutText : public QWidget {
public:
    // The pixels between the caption column and the value column.
    static constexpr int ColumnGap = 6;
    // The pixels between rows; the title gets twice this gap below it.
    static constexpr int RowGap = 1;

    explicit AboutText(QWidget *parent) : QWidget(parent) {}

    // The dialog creates and assigns all of these before the first resize, and arrange() uses them
    // without null checks.
    QLabel *title = nullptr;
    // The captions of the version, web site and e-mail rows, in that order; the widest one sets
    // the caption column's width.
    QLabel *captions[3] = {};
    QLabel *version = nullptr;
    // contacts[0] is the web site and contacts[1] the e-mail, beside captions[1] and captions[2].
    ContactLabel *contacts[2] = {};

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        arrange();
    }

private:
    // If the contacts' unshrunk heights overflow the space left, it is split in proportion.
    // Example: with 80 pixels left and needs of 30 and 70, the first contact gets 80·30/100 = 24
    // and the second gets 56.
    void arrange()
    {
        const int w = width();
        int y = 0;
        const int titleHeight = title->heightForWidth(w);
        title->setGeometry(0, y, w, titleHeight);
        y += titleHeight + 2 * RowGap;
        int captionWidth = 0;
        for (const QLabel *c : captions) captionWidth = std::max(captionWidth, c->sizeHint().width());
        const int valueX = captionWidth + ColumnGap;
        // The width is kept at 1 or more, so heightForWidth never gets zero or a negative width on
        // a very narrow column.
        const int valueWidth = std::max(1, w - valueX);
        const int line = version->sizeHint().height();
        captions[0]->setGeometry(0, y, captionWidth, line);
        version->setGeometry(valueX, y, valueWidth, line);
        y += line + RowGap;

        // At least 2 pixels, so each contact can keep a height of 1 after the split.
        const int left = std::max(2, height() - y - RowGap);
        int needs[2];
        for (int i = 0; i < 2; ++i) needs[i] = std::max(1, contacts[i]->heightForWidth(valueWidth));
        int heights[2] = {needs[0], needs[1]};
        if (needs[0] + needs[1] > left) {
            // Integer division rounds the first share down. The second share takes the rest, so
            // the two add up to left unless a clamp to 1 applies.
            heights[0] = std::max(1, left * needs[0] / (needs[0] + needs[1]));
            heights[1] = std::max(1, left - heights[0]);
        }
        for (int i = 0; i < 2; ++i) {
            captions[i + 1]->setGeometry(0, y, captionWidth, line);
            contacts[i]->setGeometry(valueX, y, valueWidth, heights[i]);
            y += heights[i] + RowGap;
        }
        // Both contacts in one size: the smaller of the two that fit.
        for (ContactLabel *c : contacts) c->setLargestPixelSize(0);
        // fit() measures the label's current contentsRect, so this must follow the setGeometry
        // calls above.
        const int common = std::min(contacts[0]->fit().font.pixelSize(), contacts[1]->fit().font.pixelSize());
        // setLargestPixelSize calls update(), so both labels repaint at the shared size.
        for (ContactLabel *c : contacts) c->setLargestPixelSize(common);
    }
};

}  // namespace

// Each line grows one character at a time while fits accepts it, and always takes at least one
// character, so the loop ends even if fits rejects everything. Example: with "ab/cdef" and room
// for five characters, the first line reaches "ab/cd". The scan back then finds the '/' at k = 3,
// since 6 > 5, so the line is "ab/" and the next one starts at "c".
QStringList wrapAddress(const QString &address, const std::function<bool(const QString &line)> &fits)
{
    QStringList lines;
    const qsizetype n = address.size();
    qsizetype start = 0;
    while (start < n) {
        qsizetype end = start + 1;
        while (end < n && fits(address.mid(start, end + 1 - start))) ++end;
        // When end reaches n, the rest fits on one line and no break is looked for.
        if (end < n) {
            // A separator in the second half of the line ends it; the rest goes on.
            for (qsizetype k = end; 2 * (k - start) > end - start; --k)
                if (breaksAfter(address[k - 1])) {
                    end = k;
                    break;
                }
        }
        lines << address.mid(start, end - start);
        start = end;
    }
    return lines;
}

ContactLabel::ContactLabel(const QString &address, QWidget *parent) : QLabel(address, parent)
{
    setCursor(Qt::PointingHandCursor);
    QPalette pal = palette();
    // paintEvent reads this colour through foregroundRole(), which is WindowText for a label.
    pal.setColor(QPalette::WindowText, QColor(0x00, 0x00, 0xFF));
    setPalette(pal);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

ContactLabel::Fit ContactLabel::fit(QSize size) const
{
    // Sizes in pixels from the label's own down to a few pixels: the first at which the
    // lines, in bold, fit the width and the height.
    int full = std::max(QFontInfo(font()).pixelSize(), 1);
    // The cap can only lower the size, never raise it above the font's own.
    if (m_largestPixelSize > 0) full = std::min(full, m_largestPixelSize);
    constexpr int Smallest = 4;
    Fit result;
    // If full is below Smallest, only full is tried. If no size fits, the loop runs out and result
    // keeps the last size tried, whose lines may still overflow.
    for (int px = full; px >= std::min(full, Smallest); --px) {
        result.font = font();
        result.font.setPixelSize(px);
        QFont bold = result.font;
        bold.setBold(true);
        const QFontMetrics fm(bold);
        bool wide = false;
        // The lines are wrapped with bold metrics, so the layout stays the same when hovering
        // turns the label bold.
        result.lines = wrapAddress(text(), [&](const QString &line) { return fm.horizontalAdvance(line) <= size.width(); });
        // A single character wider than the rectangle still gets a line of its own, so this check
        // catches lines that remain too wide.
        for (const QString &line : std::as_const(result.lines)) wide = wide || fm.horizontalAdvance(line) > size.width();
        if (!wide && int(result.lines.size()) * fm.lineSpacing() <= size.height()) break;
    }
    return result;
}

// This measures at the font's own size, without the cap, and adds the margins, because arrange
// uses the result as the label's whole height.
int ContactLabel::heightForWidth(int width) const
{
    QFont bold = font();
    bold.setBold(true);
    const QFontMetrics fm(bold);
    const QStringList lines = wrapAddress(text(), [&](const QString &line) { return fm.horizontalAdvance(line) <= width; });
    const QMargins m = contentsMargins();
    return int(lines.size()) * fm.lineSpacing() + m.top() + m.bottom();
}

QSize ContactLabel::sizeHint() const
{
    QFont bold = font();
    bold.setBold(true);
    const QFontMetrics fm(bold);
    return {fm.horizontalAdvance(text()), fm.lineSpacing()};
}

// The label may be squeezed to one pixel; fit() then shrinks the font to suit.
QSize ContactLabel::minimumSizeHint() const { return {1, 1}; }

void ContactLabel::setLargestPixelSize(int pixels)
{
    m_largestPixelSize = pixels;
    update();
}

void ContactLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const Fit f = fit();
    p.setFont(f.font);
    p.setPen(palette().color(foregroundRole()));
    const QFontMetrics fm(f.font);
    const QRect r = contentsRect();
    // y is a baseline, so the first line begins one ascent below the top, and each later line is
    // one lineSpacing lower.
    int y = r.top() + fm.ascent();
    for (const QString &line : f.lines) {
        p.drawText(r.left(), y, line);
        y += fm.lineSpacing();
    }
}

AboutBox::AboutBox(const Settings &settings, Shell &shell, const QString &title, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_settings(settings), m_shell(shell)
{
    setObjectName(QStringLiteral("frmLogo"));
    // The dialog deletes itself on close, so callers must drop their pointer to it once it is
    // closed.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("О программе"));
    // The upper panel is fixed at 108 pixels, and with no margins or spacing the notice line gets
    // the remaining 40.
    setFixedSize(423, 148);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *top = new QFrame(this);
    top->setObjectName(QStringLiteral("Panel1"));
    top->setFixedHeight(108);
    top->setAutoFillBackground(true);
    QPalette pal = top->palette();
    pal.setColor(QPalette::Window, Qt::white);
    top->setPalette(pal);
    auto *topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(4, 4, 4, 4);
    topLayout->setSpacing(6);

    auto *picture = new QLabel(top);
    picture->setObjectName(QStringLiteral("Image1"));
    picture->setFrameStyle(QFrame::Panel | QFrame::Raised);
    // The picture is 190 wide around the 184-pixel pixmap, which leaves room for the raised frame.
    picture->setFixedWidth(190);
    picture->setAlignment(Qt::AlignCenter);
    picture->setPixmap(drawEmblem(QSize(184, 94)));
    topLayout->addWidget(picture);

    auto *right = new AboutText(top);
    right->title = new QLabel(title, right);
    right->title->setObjectName(QStringLiteral("lblTitle"));
    right->title->setAlignment(Qt::AlignCenter);
    right->title->setWordWrap(true);
    setBold(right->title, true);
    // The caption order matches the rows that arrange places: version, web site, e-mail.
    const char *captions[] = {"Версия:", "Internet:", "E-mail:"};
    for (int i = 0; i < 3; ++i) right->captions[i] = new QLabel(QString::fromUtf8(captions[i]), right);
    m_versionLabel = new QLabel(right);
    m_versionLabel->setObjectName(QStringLiteral("lblVersion"));
    right->version = m_versionLabel;
    m_urlLabel = new ContactLabel(m_settings.aboutWebsite(), right);
    m_urlLabel->setObjectName(QStringLiteral("lblURL"));
    m_emailLabel = new ContactLabel(m_settings.aboutEmail(), right);
    m_emailLabel->setObjectName(QStringLiteral("lblEMail"));
    right->contacts[0] = m_urlLabel;
    right->contacts[1] = m_emailLabel;
    // A stretch of 1 gives the text column all the width beside the picture.
    topLayout->addWidget(right, 1);
    layout->addWidget(top);

    auto *notice = new QLabel(QStringLiteral("Программа заполнения отчета по форме № Кварнет"), this);
    notice->setObjectName(QStringLiteral("lblNotice"));
    notice->setAlignment(Qt::AlignCenter);
    layout->addWidget(notice, 1);

    // Both contact labels report to eventFilter, which handles hovering and clicks.
    m_urlLabel->installEventFilter(this);
    m_emailLabel->installEventFilter(this);
    // The box is centred on its screen, using the fixed size set above.
    if (const QScreen *s = screen()) move(s->availableGeometry().center() - rect().center());
}

AboutBox::~AboutBox() = default;

void AboutBox::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // This runs on every show event, so the version text is set again each time the box appears.
    onFirstShow();
}

void AboutBox::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // The box offers no minimize; a desktop that minimizes it all the same would leave the
    // program waiting on a window out of sight, so the box comes back at once.
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized))
        QTimer::singleShot(0, this, [this] {
            if (!(windowState() & Qt::WindowMinimized)) return;
            setWindowState(windowState() & ~Qt::WindowMinimized);
            show();
            raise();
            activateWindow();
        });
}

void AboutBox::onFirstShow() { m_versionLabel->setText(programVersion()); }

// The link is the label's text, which is the address taken from the settings.
void AboutBox::openWebsite() { openWebLink(m_shell, m_urlLabel->text()); }

void AboutBox::writeEmail() { openMail(m_shell, m_emailLabel->text()); }

void AboutBox::websiteHovered() { setBold(m_urlLabel, true); }

void AboutBox::websiteLeft() { setBold(m_urlLabel, false); }

void AboutBox::emailHovered() { setBold(m_emailLabel, true); }

void AboutBox::emailLeft() { setBold(m_emailLabel, false); }

bool AboutBox::eventFilter(QObject *watched, QEvent *event)
{
    const bool url = watched == m_urlLabel;
    if (url || watched == m_emailLabel) {
        switch (event->type()) {
        case QEvent::Enter: url ? websiteHovered() : emailHovered(); break;
        case QEvent::Leave: url ? websiteLeft() : emailLeft(); break;
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
                url ? openWebsite() : writeEmail();
                // Returning true consumes the release, so the label does not handle it as well.
                return true;
            }
            break;
        default: break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace kv
