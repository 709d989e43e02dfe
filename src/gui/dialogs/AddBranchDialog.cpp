#include "gui/dialogs/AddBranchDialog.h"

#include "startup/DataModule.h"
#include "gui/platform/Dialogs.h"
#include "workspace/BranchRegistration.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextCursor>

#include <algorithm>

namespace kv {


AddBranchDialog::AddBranchDialog(DataModule &dm, Dialogs &dialogs, OpenMainWindow openMain, QWidget *parent)
    : QWidget(parent), m_dm(dm), m_dialogs(dialogs), m_openMain(std::move(openMain))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(384, 187);

    // The caption stands in the middle of a line that runs to either side of it.
    auto *captionLine = new QWidget(this);
    captionLine->setGeometry(18, 18, 345, 17);
    auto *lineLayout = new QHBoxLayout(captionLine);
    lineLayout->setContentsMargins(0, 0, 0, 0);
    m_caption = new QLabel(QStringLiteral("Введите наименование филиала"), captionLine);
    m_caption->setObjectName(QStringLiteral("cxLabel1"));
    m_caption->setAlignment(Qt::AlignCenter);
    for (int side = 0; side < 2; ++side) {
        auto *line = new QFrame(captionLine);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        lineLayout->addWidget(line, 1);
        if (side == 0) lineLayout->addWidget(m_caption);
    }

    m_nameEditor = new QPlainTextEdit(this);
    m_nameEditor->setObjectName(QStringLiteral("cxMemoNameFil"));
    m_nameEditor->setGeometry(18, 48, 345, 55);
    // Tab goes on to the buttons; a name is one line.
    m_nameEditor->setTabChangesFocus(true);
    m_nameEditor->installEventFilter(this);
    connect(m_nameEditor, &QPlainTextEdit::textChanged, this, [this] { keepOneLine(); });

    m_saveButton = new QPushButton(QIcon(QStringLiteral(":/icons/document-save.png")), QStringLiteral("Сохранить"), this);
    m_saveButton->setObjectName(QStringLiteral("btnSave"));
    m_saveButton->setGeometry(18, 118, 167, 31);
    connect(m_saveButton, &QPushButton::clicked, this, [this] { guarded(m_dialogs, [this] { saveBranch(); }); });

    m_closeButton = new QPushButton(QIcon(QStringLiteral(":/icons/process-stop.png")), QStringLiteral("Отмена"), this);
    m_closeButton->setObjectName(QStringLiteral("btnClose"));
    m_closeButton->setGeometry(196, 118, 167, 31);
    connect(m_closeButton, &QPushButton::clicked, this, [this] { onCloseClicked(); });
    for (QPushButton *b : {m_saveButton, m_closeButton}) b->setIconSize(QSize(22, 22));

    buildWindow();
}

AddBranchDialog::~AddBranchDialog() = default;

void AddBranchDialog::buildWindow() { setWindowTitle(QStringLiteral("Форма № Кварнет (за 2014 год)")); }

bool AddBranchDialog::eventFilter(QObject *watched, QEvent *event)
{
    // Enter makes no line break in the name.
    if (watched == m_nameEditor && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) return true;
    }
    return QWidget::eventFilter(watched, event);
}

QString oneLineName(const QString &text)
{
    // Tabs and line breaks of every kind; runs of them are one gap.
    static const QRegularExpression breaks(QStringLiteral("[\\t\\n\\v\\f\\r\\x{85}\\x{2028}\\x{2029}]+"));
    QString result;
    qsizetype from = 0;
    for (auto it = breaks.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        result += QStringView(text).mid(from, m.capturedStart() - from);
        from = m.capturedEnd();
        // A gap between two words is kept as one blank; at either end, or beside a blank,
        // the run goes without a trace.
        const bool between = !result.isEmpty() && !result.back().isSpace() && from < text.size() && !text[from].isSpace();
        if (between) result += QLatin1Char(' ');
    }
    result += QStringView(text).mid(from);
    return result;
}

void AddBranchDialog::keepOneLine()
{
    const QString text = m_nameEditor->toPlainText();
    const QString line = oneLineName(text);
    if (line == text) return;
    // The cursor stays after the same character of what was typed or pasted.
    QTextCursor cursor = m_nameEditor->textCursor();
    const int position = int(oneLineName(text.left(cursor.position())).size());
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.insertText(line);
    cursor.endEditBlock();
    cursor.setPosition(std::min(position, int(line.size())));
    m_nameEditor->setTextCursor(cursor);
}

void AddBranchDialog::saveBranch()
{
    if (m_saved) return;
    const QString name = m_nameEditor->toPlainText();
    if (isBlankBranchName(name)) {
        message(m_dialogs, QStringLiteral("Ошибка"),
                QStringLiteral("Не введено наименование филиала.\r\nВведите полное наименование филиала."),
                MsgIcon::Error);
        return;
    }
    registerBranch(m_dm.conn(), name);
    // The branch is stored once: the window cannot save again, and it goes out of sight
    // once the main window stands in its place.
    m_saved = true;
    m_saveButton->setEnabled(false);
    m_nameEditor->setReadOnly(true);
    QWidget *main = m_openMain();
    // Closing the main window ends the program: this window goes with it.
    connect(main, &QObject::destroyed, this, [this] {
        hide();
        close();
    });
    main->show();
    hide();
}

void AddBranchDialog::onCloseClicked() { close(); }

}  // namespace kv
