#include "dialogs/AboutBox.h"

#include "platform/Shell.h"
#include "platform/Version.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

namespace kv {


namespace {

// The program's emblem: a report sheet with a bar chart on a blue plate.
QPixmap drawEmblem(const QSize &size)
{
    QPixmap pm(size);
    pm.fill(Qt::white);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF plate(6, 6, size.width() - 12, size.height() - 12);
    QLinearGradient g(plate.topLeft(), plate.bottomRight());
    g.setColorAt(0, QColor(0x2B, 0x6C, 0xC4));
    g.setColorAt(1, QColor(0x16, 0x3E, 0x7A));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(plate, 10, 10);

    // The sheet.
    const QRectF sheet(plate.left() + 14, plate.top() + 12, 44, plate.height() - 24);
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
    for (int i = 0; i < 4; ++i) {
        const double y = sheet.top() + 14 + i * 8;
        p.drawLine(QPointF(sheet.left() + 6, y), QPointF(sheet.right() - 6, y));
    }
    // The chart.
    p.setPen(Qt::NoPen);
    const QColor bars[] = {QColor(0xF2, 0xB1, 0x34), QColor(0x5F, 0xC2, 0x7E), QColor(0xFF, 0xFF, 0xFF)};
    const double heights[] = {0.35, 0.6, 0.85};
    const double base = plate.bottom() - 14, top = plate.top() + 14;
    for (int i = 0; i < 3; ++i) {
        const double h = (base - top) * heights[i];
        p.setBrush(bars[i]);
        p.drawRect(QRectF(sheet.right() + 14 + i * 18, base - h, 12, h));
    }
    // The name.
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(15);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(sheet.right() + 8, plate.top() + 4, plate.right() - sheet.right() - 10, 18), Qt::AlignCenter,
               QStringLiteral("Кварнет"));
    return pm;
}

void setBold(QLabel *label, bool bold)
{
    QFont f = label->font();
    f.setBold(bold);
    label->setFont(f);
}

QLabel *linkLabel(const QString &text, const QString &name, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setCursor(Qt::PointingHandCursor);
    l->setStyleSheet(QStringLiteral("color: #0000FF;"));
    return l;
}

}  // namespace

AboutBox::AboutBox(const Settings &settings, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_settings(settings)
{
    setObjectName(QStringLiteral("frmLogo"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("О программе"));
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
    picture->setFixedWidth(190);
    picture->setAlignment(Qt::AlignCenter);
    picture->setPixmap(drawEmblem(QSize(184, 94)));
    topLayout->addWidget(picture);

    auto *right = new QVBoxLayout;
    auto *title = new QLabel(QStringLiteral("Программное обеспечение Кварнет (за 2022/23 уч.г.)"), top);
    title->setObjectName(QStringLiteral("lblTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    setBold(title, true);
    right->addWidget(title);
    auto *rows = new QGridLayout;
    rows->setHorizontalSpacing(6);
    rows->setVerticalSpacing(1);
    rows->addWidget(new QLabel(QStringLiteral("Версия:"), top), 0, 0);
    m_versionLabel = new QLabel(top);
    m_versionLabel->setObjectName(QStringLiteral("lblVersion"));
    rows->addWidget(m_versionLabel, 0, 1);
    rows->addWidget(new QLabel(QStringLiteral("Internet:"), top), 1, 0);
    m_urlLabel = linkLabel(m_settings.aboutWebsite(), QStringLiteral("lblURL"), top);
    rows->addWidget(m_urlLabel, 1, 1);
    rows->addWidget(new QLabel(QStringLiteral("E-mail:"), top), 2, 0);
    m_emailLabel = linkLabel(m_settings.aboutEmail(), QStringLiteral("lblEMail"), top);
    rows->addWidget(m_emailLabel, 2, 1);
    rows->setColumnStretch(1, 1);
    right->addLayout(rows);
    right->addStretch(1);
    topLayout->addLayout(right, 1);
    layout->addWidget(top);

    auto *notice = new QLabel(QStringLiteral("Программа заполнения отчета по форме № Кварнет"), this);
    notice->setObjectName(QStringLiteral("lblNotice"));
    notice->setAlignment(Qt::AlignCenter);
    layout->addWidget(notice, 1);

    m_urlLabel->installEventFilter(this);
    m_emailLabel->installEventFilter(this);
    if (const QScreen *s = screen()) move(s->availableGeometry().center() - rect().center());
}

AboutBox::~AboutBox() = default;

void AboutBox::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    onFirstShow();
}

void AboutBox::onFirstShow() { m_versionLabel->setText(programVersion()); }

void AboutBox::openWebsite() { openWebLink(m_urlLabel->text()); }

void AboutBox::writeEmail() { openMail(m_emailLabel->text()); }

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
                return true;
            }
            break;
        default: break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace kv
