/*
 * Shows one organisation record of T_INSTITUTION in a maximised dialog, with one editor per column
 * registered in a field map keyed by upper-case name, and saves each detail as its editor loses
 * focus. The window's own event filter watches every editor. It refuses unwanted keys, and on
 * focus-out it copies the editor's value into m_institution with storeEditor and then posts it
 * with saveField; lookups and the check box store as soon as the user picks. The first show
 * connects, fills the lookups and the chooser and opens the first organisation. Picking another
 * organisation posts pending edits first. While loadRecord fills the editors, m_loading and signal
 * blockers keep those changes from being stored back. Closing saves the focused editor, posts or
 * cancels what is left, closes the data set and then runs the afterClose callback.
 */
#include "gui/details/DetailsWindow.h"

#include "startup/DataModule.h"
#include "model/Institution.h"
#include "model/Workspace.h"
#include "gui/platform/CommandTable.h"
#include "gui/platform/ConflictQuestion.h"
#include "platform/Errors.h"
#include "platform/Convert.h"
#include "gui/platform/Dialogs.h"
#include "platform/Settings.h"
#include "refbooks/RefBooks.h"
#include "gui/dialogs/InstitutionChooser.h"

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFocusEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyle>
#include <QTextCursor>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

namespace kv {


namespace {

// The name column. saveField treats it case-insensitively and refuses a blank value, and
// showBranchCommands disables its editor for a head organisation.
const QString kName = QStringLiteral("NAME");

// One command of the bar. Its caption is also its hint.
struct CommandItem {
    // The row's position in Commands must equal this number, because the constructor stores the
    // action at m_commands[command] and command() reads it back from there.
    DetailsWindow::Command command;
    const char *name;     // object name of its action
    const char *caption;  // UTF-8
    QStyle::StandardPixmap icon;
    bool shown;  // before the window knows the installation: the branch commands wait for it
    // The member called when the action triggers. It runs inside guarded, like every other handler
    // of this window.
    void (DetailsWindow::*run)();
};

// The bar, in its order; a row's place is its command's number.
constexpr std::array<CommandItem, DetailsWindow::CommandCount> Commands = {{
    {DetailsWindow::Command::AddBranch, "AddBranch", "Добавить филиал", QStyle::SP_FileDialogNewFolder, false, &DetailsWindow::addBranch},
    {DetailsWindow::Command::DeleteBranch, "DeleteBranch", "Удалить филиал", QStyle::SP_TrashIcon, false, &DetailsWindow::deleteBranch},
    {DetailsWindow::Command::Close, "Close", "Выйти", QStyle::SP_DialogCloseButton, true, &DetailsWindow::closeWindow},
}};
static_assert(inCommandOrder(Commands), "the table lists every command once, in the order of the enumeration");

// A date editor that can be empty: its lowest date stands for "no date" and shows blank.
// Delete empties it; typing into an empty editor starts from today's date.
class NullableDateEdit : public QDateEdit {
public:
    // Making emptyDate() the minimum makes QDateEdit show specialValueText, a single space, for
    // it. That is how an empty editor shows blank.
    explicit NullableDateEdit(QWidget *parent) : QDateEdit(parent)
    {
        setCalendarPopup(true);
        setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        setMinimumDate(emptyDate());
        setSpecialValueText(QStringLiteral(" "));
        setDate(emptyDate());
        // An empty editor opens its calendar on the current month.
        calendarWidget()->installEventFilter(this);
    }
    // The marker for "no date". Because it is also the minimum date, the user cannot enter any
    // earlier date, and isEmpty() is a plain comparison with it.
    static QDate emptyDate() { return QDate(1899, 12, 30); }
    bool isEmpty() const { return date() == emptyDate(); }
    void setEmpty() { setDate(emptyDate()); }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // Delete only empties the editor. The base class never sees the key, so no single part is
        // cleared.
        if (event->key() == Qt::Key_Delete) {
            setEmpty();
            return;
        }
        const bool digit = !event->text().isEmpty() && event->text().at(0).isDigit();
        // Without this, a digit typed into an empty editor would edit the marker date. With it,
        // the typed part starts from today, and the other parts take today's day, month or year.
        if (isEmpty() && digit) setDate(QDate::currentDate());
        const QString before = text();
        QDateEdit::keyPressEvent(event);
        // A digit typed into a part that is full and not selected (the day after a click
        // into it) replaces that part instead of being dropped.
        if (digit && text() == before && !lineEdit()->hasSelectedText()) {
            setSelectedSection(currentSection());
            QDateEdit::keyPressEvent(event);
        }
    }
    // The calendar popup opens on the page of the current date, which for an empty editor is the
    // marker's month. On Show, it is moved to today's month. The event still goes on to the base
    // filter.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == calendarWidget() && event->type() == QEvent::Show && isEmpty()) {
            const QDate today = QDate::currentDate();
            calendarWidget()->setCurrentPage(today.year(), today.month());
        }
        return QDateEdit::eventFilter(watched, event);
    }
};

// A text that a message box never breaks across lines (a telephone number).
QString unbroken(QString text) { return text.replace(QLatin1Char(' '), QChar(0x00A0)); }

// A value that is null or only whitespace counts as missing.
bool isBlank(const db::Value &v) { return v.isNull() || v.toString().trimmed().isEmpty(); }

// Numbers count as true when non-zero, for example 2 gives true and 0.0 gives false. Text goes
// through convert::parseBoolean, and text it cannot read counts as false.
bool toBool(const db::Value &v)
{
    if (v.isNull()) return false;
    if (v.isInteger() || v.isReal()) return v.toDouble() != 0;
    return convert::parseBoolean(v.toString()).value_or(false);
}

// Brings a stored or typed date to the database date text, so two spellings of the same day
// compare equal. Text that does not parse is returned as it stands, and null or empty gives an
// empty string.
QString dateText(const db::Value &v)
{
    if (v.isNull() || v.toString().isEmpty()) return {};
    const auto dt = convert::parseDateTime(v.toString());
    return dt ? convert::dateToDb(*dt) : v.toString();
}

}  // namespace

DetailsWindow::DetailsWindow(DataModule &dm, Dialogs &dialogs, const WorkspaceContext &workspace, std::function<void()> afterClose,
                             QWidget *parent)
    : QDialog(parent),
      m_dm(dm),
      m_dialogs(dialogs),
      m_workspace(workspace),
      m_afterClose(std::move(afterClose)),
      m_institution(QStringLiteral("T_INSTITUTION"), {QStringLiteral("ID")})
{
    setObjectName(QStringLiteral("frmInfo"));
    setAttribute(Qt::WA_DeleteOnClose);
    // When a post meets values changed by another copy, the user is asked through m_dialogs which
    // values win.
    m_institution.setConflictResolver(askAboutConflict(m_dialogs));
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_commandBar = new QToolBar(this);
    m_commandBar->setObjectName(QStringLiteral("dxBarManager1"));
    m_commandBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_commandBar->setIconSize(QSize(32, 32));
    // One action is built per table row. The branch commands start hidden, and onFirstShow shows
    // them for installation kind 0.
    for (const CommandItem &c : Commands) {
        auto *a = new QAction(style()->standardIcon(c.icon), QString::fromUtf8(c.caption), this);
        a->setObjectName(QLatin1String(c.name));
        a->setVisible(c.shown);
        m_commandBar->addAction(a);
        connect(a, &QAction::triggered, this, [this, run = c.run] { guarded(m_dialogs, [this, run] { (this->*run)(); }); });
        // Every command gets its action here, so command() returns a non-null action once the
        // constructor has run.
        m_commands[size_t(c.command)] = a;
    }
    layout->addWidget(m_commandBar);

    auto *strip = new QFrame(this);
    strip->setObjectName(QStringLiteral("PanelChooseInst"));
    strip->setFrameShape(QFrame::StyledPanel);
    auto *stripLayout = new QHBoxLayout(strip);
    stripLayout->addWidget(new QLabel(QStringLiteral("Выбрать для заполнения"), strip));
    m_chooser = new InstitutionChooser(strip);
    stripLayout->addWidget(m_chooser, 1);
    connect(m_chooser, &InstitutionChooser::closedUp, this, [this](int) {
        // The shown organisation changes: what is pending is saved first; when it cannot be,
        // the chooser goes back to the organisation shown.
        if (!guarded(m_dialogs, [this] { m_institution.post(); })) {
            // Finds the ID of the record still shown in the chooser's list and reselects it. If
            // the ID is not in the list, the chooser keeps the user's pick.
            const long long shown = m_institution.value(0, QStringLiteral("ID")).toInt64();
            for (int i = 0; i < int(m_chooser->institutions().size()); ++i)
                if (m_chooser->institutions()[size_t(i)].id == shown) m_chooser->setCurrentIndex(i);
            return;
        }
        guarded(m_dialogs, [this] {
            // The chooser may have no current organisation, for example when the list is empty.
            // Nothing is opened then.
            if (const Institution *inst = m_chooser->currentInstitution()) openInstitution(inst->id);
        });
    });
    layout->addWidget(strip);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("ScrollBox1"));
    m_scroll->setWidgetResizable(true);
    auto *box = new QWidget(m_scroll);
    // Must run before the caption map below is built, because m_fields is filled here.
    buildEditors(box);
    // A value the database refuses is named in its message by the label of its editor.
    std::map<QString, QString> captions;
    // Captions are keyed by the field name as written, not by the upper-case map key.
    for (const auto &[key, f] : m_fields)
        if (f.label) captions[f.name] = f.label->text().simplified();
    m_institution.setFieldCaptions(std::move(captions));
    // Rows read again (another copy's values kept over this edit) show in the editors.
    connect(&m_institution, &DataSet::reset, this, [this] {
        // loadRecord sets m_loading, so a reset that arrives while it is filling the editors does
        // not start it again.
        if (!m_loading) loadRecord();
    });
    m_scroll->setWidget(box);
    layout->addWidget(m_scroll, 1);

    buildWindow();
}

DetailsWindow::~DetailsWindow() = default;

void DetailsWindow::buildWindow()
{
    // The size and centring set the geometry the window returns to when un-maximised. Maximising
    // comes last.
    resize(1000, 720);
    if (const QScreen *s = screen()) move(s->availableGeometry().center() - rect().center());
    setWindowState(windowState() | Qt::WindowMaximized);
}

DetailsWindow::Field &DetailsWindow::addField(const QString &name, EditorKind kind, QWidget *editor, QLabel *label, KeyFilter filter,
                                    int maxLength)
{
    editor->setObjectName(name);
    // The window filters its own editors. The inner line edit of a compound editor is filtered
    // too, so keys and focus-out reach eventFilter, and fieldOf maps the inner widget back to the
    // field.
    editor->installEventFilter(this);
    // A compound editor (the date) keeps the focus and the keys in its inner line.
    for (QLineEdit *inner : editor->findChildren<QLineEdit *>()) inner->installEventFilter(this);
    // The key is upper-case, so editor("Town") and editor("TOWN") find the same field. The name is
    // kept as written for data set access. Adding the same name again replaces the earlier field.
    Field &f = m_fields[name.toUpper()];
    f = Field{name, kind, editor, label, filter, maxLength};
    return f;
}

void DetailsWindow::buildEditors(QWidget *box)
{
    auto *grid = new QGridLayout(box);
    grid->setColumnStretch(1, 1);
    grid->setHorizontalSpacing(12);
    int row = 0;

    // Puts the label at the top of column 0 and the editor in column 1. When there is a note, the
    // editor and the note share column 1 half and half.
    const auto place = [](QGridLayout *g, int &r, QLabel *label, QWidget *editor, QWidget *note = nullptr) {
        label->setWordWrap(true);
        label->setBuddy(editor);
        g->addWidget(label, r, 0, Qt::AlignTop);
        if (note) {
            auto *line = new QHBoxLayout;
            line->addWidget(editor, 1);
            line->addWidget(note, 1);
            g->addLayout(line, r, 1);
        } else {
            g->addWidget(editor, r, 1);
        }
        ++r;
    };
    const auto text = [&](QGridLayout *g, int &r, const QString &caption, const QString &field, int maxLength,
                          KeyFilter filter = KeyFilter::None) {
        auto *label = new QLabel(caption, box);
        auto *edit = new QLineEdit(box);
        // The same limit goes into the Field, but only the memo's truncation reads it back.
        edit->setMaxLength(maxLength);
        place(g, r, label, edit);
        addField(field, EditorKind::Text, edit, label, filter, maxLength);
    };
    const auto memo = [&](QGridLayout *g, int &r, const QString &caption, const QString &field, int maxLength) {
        auto *label = new QLabel(caption, box);
        auto *edit = new QPlainTextEdit(box);
        // Tab moves on instead of inserting a tab, and the NoEnter filter below refuses Enter, so
        // the memo never holds a line break typed from the keyboard.
        edit->setTabChangesFocus(true);
        // Three text lines plus 12 pixels of frame and margin.
        edit->setFixedHeight(edit->fontMetrics().lineSpacing() * 3 + 12);
        place(g, r, label, edit);
        addField(field, EditorKind::Memo, edit, label, KeyFilter::NoEnter, maxLength);
        // The memo takes at most maxLength characters, whatever way they come in.
        connect(edit, &QPlainTextEdit::textChanged, this, [edit, maxLength] {
            const QString t = edit->toPlainText();
            if (t.size() <= maxLength) return;
            // The cursor is clamped to the cut text. For example, with a limit of 255, pasting up
            // to 300 characters with the cursor at 290 keeps 255 characters and puts the cursor at
            // 255. setPlainText emits textChanged again, but that call returns early because the
            // text now fits.
            const int pos = std::min(edit->textCursor().position(), maxLength);
            edit->setPlainText(t.left(maxLength));
            QTextCursor c = edit->textCursor();
            c.setPosition(pos);
            edit->setTextCursor(c);
        });
    };
    const auto lookup = [&](QGridLayout *g, int &r, const QString &caption, const QString &field, const QString &note = {}) {
        auto *label = new QLabel(caption, box);
        auto *combo = new QComboBox(box);
        combo->setEditable(false);
        QLabel *noteLabel = note.isEmpty() ? nullptr : new QLabel(note, box);
        place(g, r, label, combo, noteLabel);
        addField(field, EditorKind::Lookup, combo, label);
        // activated fires only on a user's pick, not on setCurrentIndex. The pick is stored at
        // once, because eventFilter skips lookups on focus-out. The post happens when another
        // editor is left or when the window closes.
        connect(combo, &QComboBox::activated, this, [this, field] {
            guarded(m_dialogs, [this, field] { storeEditor(m_fields.at(field.toUpper())); });
        });
    };
    // A titled box spanning both columns, with its own grid. Its label column is at least 220
    // pixels wide, so the captions of the three groups line up.
    const auto group = [&](const QString &title) {
        auto *g = new QGroupBox(title, box);
        grid->addWidget(g, row++, 0, 1, 2);
        auto *gl = new QGridLayout(g);
        gl->setColumnStretch(1, 1);
        gl->setColumnMinimumWidth(0, 220);
        return gl;
    };

    text(grid, row, QStringLiteral("Наименование образовательной организации"), QStringLiteral("NAME"), 255);
    memo(grid, row, QStringLiteral("Полное наименование образовательной организации (по уставу)"), QStringLiteral("NAME_FULL"), 500);
    memo(grid, row, QStringLiteral("Почтовый адрес"), QStringLiteral("POST"), 255);
    lookup(grid, row, QStringLiteral("Субъект РФ / Иностр.госуд."), QStringLiteral("TER"));
    // The territory is shown but never editable here, so storeEditor is never reached for it.
    m_fields.at(QStringLiteral("TER")).editor->setEnabled(false);
    text(grid, row, QStringLiteral("Населенный пункт/город местоположения"), QStringLiteral("Town"), 255);
    text(grid, row, QStringLiteral("Код ведомства по ОКОГУ"), QStringLiteral("OKOGU"), 50, KeyFilter::Digits);
    text(grid, row, QStringLiteral("Ведомственная принадлежность"), QStringLiteral("Vedomst"), 255);
    text(grid, row, QStringLiteral("1. Код отчитывающейся организации по ОКПО"), QStringLiteral("OKPO"), 15, KeyFilter::Digits);
    text(grid, row, QStringLiteral("2. Код территории по ОКТМО"), QStringLiteral("OKATO"), 50, KeyFilter::Digits);
    text(grid, row, QStringLiteral("3. Код формы собственности по ОКФС"), QStringLiteral("OKFS"), 50, KeyFilter::Digits);
    text(grid, row, QStringLiteral("4. Код организационно- правовой формы по ОКОПФ"), QStringLiteral("OKOPF"), 50, KeyFilter::Digits);
    text(grid, row, QStringLiteral("5. ОГРН"), QStringLiteral("OGRN"), 13, KeyFilter::Digits);
    text(grid, row, QStringLiteral("6. КПП"), QStringLiteral("KPP"), 9, KeyFilter::Digits);
    text(grid, row, QStringLiteral("ИНН"), QStringLiteral("INN"), 50, KeyFilter::Digits);
    lookup(grid, row, QStringLiteral("7. Тип организации"), QStringLiteral("TYPE_OU"));
    lookup(grid, row, QStringLiteral("8. Статус организации"), QStringLiteral("STATUS_OU"));
    lookup(grid, row, QStringLiteral("9. Локальный код месторасположения"), QStringLiteral("KAT_OU"));
    lookup(grid, row, QStringLiteral("10. Наличие статуса БПОО*"), QStringLiteral("STATUS_BPOO"),
           QStringLiteral("* Базовая профессиональная образовательная организация"));
    lookup(grid, row, QStringLiteral("11. Наличие статуса РУМЦ**"), QStringLiteral("STATUS_RUMC"),
           QStringLiteral("** Ресурсный учебно-методический центр в системе СПО"));
    lookup(grid, row, QStringLiteral("12. Вхождение в состав ОПЦК***"), QStringLiteral("STATUS_OPCK"),
           QStringLiteral("*** Образовательно-производственный центр (кластер)"));
    text(grid, row, QStringLiteral("Адрес web-сайта"), QStringLiteral("Website"), 50);
    text(grid, row, QStringLiteral("Адрес электронной почты"), QStringLiteral("Email"), 50);

    QGridLayout *leader = group(QStringLiteral("Руководитель организации"));
    int r = 0;
    text(leader, r, QStringLiteral("Должность"), QStringLiteral("Leader_Position"), 100);
    text(leader, r, QStringLiteral("Ф.И.О."), QStringLiteral("Leader_Fio"), 100);
    text(leader, r, QStringLiteral("Номер контактного телефона"), QStringLiteral("Leader_Tel"), 100, KeyFilter::Phone);

    // The acting-head check box; its long text wraps beside it and toggles it too.
    m_actingHeadBox = new QCheckBox(box);
    // The check box starts with no label. Its wrapped text becomes the label below, and
    // eventFilter recognises a click on that text through label("ZamLeader_Check").
    addField(QStringLiteral("ZamLeader_Check"), EditorKind::Check, m_actingHeadBox, nullptr);
    auto *checkText = new QLabel(
        QStringLiteral("Отчет подписывает исполняющий обязанности руководителя организации (на печать выводятся ФИО и "
                       "должность и.о. руководителя организации; к печатному варианту отчета должен быть приложен "
                       "документ, подтверждающий полномочия лица на осуществление действий от имени организации)."),
        box);
    checkText->setObjectName(QStringLiteral("lblZamLeader_Check"));
    checkText->setWordWrap(true);
    checkText->installEventFilter(this);
    m_fields.at(QStringLiteral("ZAMLEADER_CHECK")).label = checkText;
    auto *checkLine = new QHBoxLayout;
    checkLine->addWidget(m_actingHeadBox, 0, Qt::AlignTop);
    checkLine->addWidget(checkText, 1);
    grid->addLayout(checkLine, row++, 0, 1, 2);
    // clicked comes only from the user or from click(), not from loadRecord's setChecked. A check
    // box change is therefore stored as it happens, not on focus-out.
    connect(m_actingHeadBox, &QCheckBox::clicked, this, [this] { guarded(m_dialogs, [this] { toggleActingHead(); }); });

    QGridLayout *acting = group(QStringLiteral("Исполняющий обязанности руководителя организации"));
    r = 0;
    text(acting, r, QStringLiteral("Должность"), QStringLiteral("ZamLeader_Position"), 100);
    text(acting, r, QStringLiteral("Ф.И.О."), QStringLiteral("ZamLeader_Fio"), 255);

    QGridLayout *responsible = group(QStringLiteral("Лицо, ответственное за составление формы"));
    r = 0;
    text(responsible, r, QStringLiteral("Должность"), QStringLiteral("Responsible_Position"), 100);
    text(responsible, r, QStringLiteral("Ф.И.О."), QStringLiteral("Responsible_Fio"), 100);
    text(responsible, r, QStringLiteral("Номер контактного телефона"), QStringLiteral("Responsible_Tel"), 100, KeyFilter::Phone);

    auto *dateLabel = new QLabel(QStringLiteral("Дата составления документа"), box);
    auto *date = new NullableDateEdit(box);
    date->setMaximumWidth(160);
    auto *dateLine = new QHBoxLayout;
    dateLine->addWidget(date);
    dateLine->addStretch(1);
    dateLabel->setBuddy(date);
    grid->addWidget(dateLabel, row, 0);
    grid->addLayout(dateLine, row++, 1);
    // Registered after its inner line edit exists, so addField also installs the filter on that
    // line edit.
    addField(QStringLiteral("Data"), EditorKind::Date, date, dateLabel);
    // The stretch row below the last editor keeps the rows at the top when the window is taller
    // than its content.
    grid->setRowStretch(row, 1);
}

QWidget *DetailsWindow::editor(const QString &field) const
{
    // Case-insensitive, like addField. An unknown field gives nullptr.
    const auto it = m_fields.find(field.toUpper());
    return it == m_fields.end() ? nullptr : it->second.editor;
}

QLabel *DetailsWindow::label(const QString &field) const
{
    const auto it = m_fields.find(field.toUpper());
    return it == m_fields.end() ? nullptr : it->second.label;
}

DetailsWindow::Field *DetailsWindow::fieldOf(const QObject *editor)
{
    // Non-widgets never match. The search is linear and also accepts a descendant of an editor, so
    // the date's inner line edit resolves to the date field.
    const auto *w = qobject_cast<const QWidget *>(editor);
    if (!w) return nullptr;
    for (auto &[key, f] : m_fields)
        if (f.editor == w || f.editor->isAncestorOf(w)) return &f;
    return nullptr;
}

// ------------------------------------------------------------------ showing

void DetailsWindow::showEvent(QShowEvent *event)
{
    // onFirstShow runs only on the first show, not when the window is shown again after being
    // hidden.
    QDialog::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        onFirstShow();
    }
}

void DetailsWindow::onFirstShow()
{
    setWindowTitle(QStringLiteral("Реквизиты"));
    // Only installation kind 0 offers the branch commands. showBranchCommands later hides Delete
    // again for a head organisation.
    if (m_workspace.typeDb == 0) {
        command(Command::AddBranch)->setVisible(true);
        command(Command::DeleteBranch)->setVisible(true);
    }
    QString failure;
    try {
        m_dm.connect();
        openLists();
        // The editors are still empty if no organisation was opened, so the acting-head editors
        // follow the unchecked box.
        setActingHeadEnabled(m_actingHeadBox->isChecked());
    } catch (const std::exception &) {
        // The error text is taken inside the handler. The message box opens only after the try
        // block has ended.
        failure = errorMessage();
    }
    if (!failure.isNull()) message(m_dialogs, QStringLiteral("Ошибка"), ConnectionErrorPrefix + failure, MsgIcon::Warning);
}

void DetailsWindow::fillLookup(QComboBox *combo, const std::vector<refbooks::Choice> &choices)
{
    // Clearing and filling the combo emit no signals, so no value is stored while the list is
    // built. Integer keys are kept as qlonglong and all other keys as text. Index -1 leaves the
    // combo with no selection until loadRecord picks one.
    const QSignalBlocker block(combo);
    combo->clear();
    for (const refbooks::Choice &c : choices)
        combo->addItem(c.name, c.key.isInteger() ? QVariant::fromValue(c.key.toInt64()) : QVariant(c.key.toString()));
    combo->setCurrentIndex(-1);
}

void DetailsWindow::openLists()
{
    // Each lookup loaded from the reference books names the field of its combo.
    for (const refbooks::DetailsLookup &l : refbooks::loadDetailsLookups(m_dm.conn()))
        fillLookup(static_cast<QComboBox *>(editor(l.field)), l.choices);

    const std::vector<Institution> list = loadInstitutions(m_dm.conn());
    m_chooser->setInstitutions(list, 0);
    if (const Institution *inst = m_chooser->currentInstitution()) openInstitution(inst->id);
}

void DetailsWindow::openInstitution(long long id)
{
    // The record is opened first. The editors and the branch commands both read row 0 of it.
    openInstitutionRecord(m_institution, m_dm.conn(), id);
    loadRecord();
    showBranchCommands();
}

void DetailsWindow::loadRecord()
{
    // The data set holds at most one row of interest. When it has no row, every editor is cleared
    // with a null value.
    m_loading = true;
    const bool has = m_institution.rowCount() > 0;
    for (auto &[key, f] : m_fields) {
        const db::Value v = has ? m_institution.value(0, f.name) : db::Value();
        // Blocking signals keeps textChanged and activated quiet while the editors are filled.
        // m_loading also keeps focus-out handling from storing anything.
        const QSignalBlocker block(f.editor);
        switch (f.kind) {
        case EditorKind::Text: static_cast<QLineEdit *>(f.editor)->setText(v.toString()); break;
        case EditorKind::Memo: static_cast<QPlainTextEdit *>(f.editor)->setPlainText(v.toString()); break;
        case EditorKind::Lookup: {
            auto *combo = static_cast<QComboBox *>(f.editor);
            int index = -1;
            if (!v.isNull())
                for (int i = 0; i < combo->count() && index < 0; ++i)
                    if (combo->itemData(i).toString() == v.toString()) index = i;
            combo->setCurrentIndex(index);
            break;
        }
        case EditorKind::Check: static_cast<QCheckBox *>(f.editor)->setChecked(toBool(v)); break;
        case EditorKind::Date: {
            auto *date = static_cast<NullableDateEdit *>(f.editor);
            // A date that is null or cannot be parsed shows as an empty editor.
            const auto dt = v.isNull() ? std::nullopt : convert::parseDateTime(v.toString());
            if (dt)
                date->setDate(dt->date());
            else
                date->setEmpty();
            break;
        }
        }
    }
    // Runs after the check box has its stored state, so the acting-head editors follow the record
    // just loaded.
    setActingHeadEnabled(m_actingHeadBox->isChecked());
    m_loading = false;
}

void DetailsWindow::showBranchCommands()
{
    if (m_workspace.typeDb != 0 || m_institution.rowCount() == 0) return;
    // An organisation whose PARENT_ID equals its own ID is a head. For example, ID 7 with
    // PARENT_ID 7 is a head, so Delete is hidden and the name is locked. With PARENT_ID 3 it is a
    // branch, and its name is editable.
    const bool head = m_institution.value(0, QStringLiteral("ID")).toInt64() == m_institution.value(0, QStringLiteral("PARENT_ID")).toInt64();
    command(Command::DeleteBranch)->setVisible(!head);
    editor(kName)->setEnabled(!head);
}

// ------------------------------------------------------------------ editing

bool DetailsWindow::acceptsKey(KeyFilter filter, QChar ch)
{
    // Digits accept digits, space and Backspace. Phone also accepts "(", ")" and "-". NoEnter
    // refuses only CR and LF, and None accepts everything.
    const bool digit = ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
    const bool common = ch == QLatin1Char('\b') || ch == QLatin1Char(' ') || digit;
    switch (filter) {
    case KeyFilter::Digits: return common;
    case KeyFilter::Phone:
        return common || ch == QLatin1Char('(') || ch == QLatin1Char(')') || ch == QLatin1Char('-');
    case KeyFilter::NoEnter: return ch != QLatin1Char('\r') && ch != QLatin1Char('\n');
    case KeyFilter::None: break;
    }
    return true;
}

bool DetailsWindow::eventFilter(QObject *watched, QEvent *event)
{
    // A click on the check box's text toggles the box as long as it is enabled, and the click on
    // the text itself is always consumed.
    if (event->type() == QEvent::MouseButtonRelease && watched == label(QStringLiteral("ZamLeader_Check"))) {
        if (m_actingHeadBox->isEnabled()) {
            m_actingHeadBox->setFocus(Qt::MouseFocusReason);
            m_actingHeadBox->click();
        }
        return true;
    }
    Field *f = fieldOf(watched);
    if (!f) return QDialog::eventFilter(watched, event);

    if (event->type() == QEvent::KeyPress && f->filter != KeyFilter::None) {
        auto *key = static_cast<QKeyEvent *>(event);
        // In a memo, Enter is dropped without a beep.
        if (f->filter == KeyFilter::NoEnter && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) return true;
        const QString text = key->text();
        // Only typed characters are filtered; navigation keys, Tab and shortcuts pass.
        const bool shortcut = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        if (!text.isEmpty() && !shortcut) {
            const QChar ch = text.at(0);
            // Control characters such as Escape pass unfiltered, but CR does not. In a Digits or
            // Phone field, Enter is therefore refused with a beep.
            const bool control = ch.unicode() < 0x20 && ch != QLatin1Char('\b') && ch != QLatin1Char('\r');
            if (!control && !acceptsKey(f->filter, ch)) {
                QApplication::beep();  // a refused key is not swallowed in silence
                return true;
            }
        }
    } else if (event->type() == QEvent::FocusOut && !m_loading && f->kind != EditorKind::Lookup) {
        // Leaving means another control of this window takes the focus: not a popup of the
        // editor itself, not another window (a message box) becoming active.
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason) return QDialog::eventFilter(watched, event);
        // Focus moving inside the same field, for example into the date's inner line edit, is not
        // leaving that field.
        if (QWidget *now = QApplication::focusWidget(); now && fieldOf(now) == f) return QDialog::eventFilter(watched, event);
        const Field field = *f;
        guarded(m_dialogs, [this, &field] { editorLeft(field); });
    }
    return QDialog::eventFilter(watched, event);
}

db::Value DetailsWindow::editorValue(const Field &f) const
{
    switch (f.kind) {
    case EditorKind::Text: {
        const QString t = static_cast<QLineEdit *>(f.editor)->text();
        // Clearing a text writes NULL, not an empty string.
        return t.isEmpty() ? db::Value() : db::Value(t);
    }
    case EditorKind::Memo: {
        const QString t = static_cast<QPlainTextEdit *>(f.editor)->toPlainText();
        return t.isEmpty() ? db::Value() : db::Value(t);
    }
    case EditorKind::Lookup: {
        auto *combo = static_cast<QComboBox *>(f.editor);
        if (combo->currentIndex() < 0) return {};
        const QVariant key = combo->currentData();
        // The key goes back in the type fillLookup gave it: text stays text, and anything else
        // becomes an integer.
        return key.typeId() == QMetaType::QString ? db::Value(key.toString()) : db::Value(key.toLongLong());
    }
    case EditorKind::Check: return db::Value(static_cast<QCheckBox *>(f.editor)->isChecked());
    case EditorKind::Date: {
        auto *date = static_cast<NullableDateEdit *>(f.editor);
        if (date->isEmpty()) return {};
        // Stored as the database text of midnight on the chosen day.
        return db::Value(convert::dateToDb(QDateTime(date->date(), QTime(0, 0))));
    }
    }
    return {};
}

void DetailsWindow::storeEditor(const Field &f)
{
    // Nothing is written while loading or when no record is open.
    if (m_loading || m_institution.rowCount() == 0) return;
    const db::Value stored = m_institution.value(0, f.name);
    const db::Value typed = editorValue(f);
    bool same = false;
    switch (f.kind) {
    // The comparison depends on the kind, so an equal value in another form does not mark the row
    // modified. For example, a stored integer 1 and a checked box are both true, so nothing is
    // written.
    case EditorKind::Check: same = toBool(stored) == toBool(typed); break;
    case EditorKind::Date: same = dateText(stored) == dateText(typed); break;
    default: same = stored.toString() == typed.toString(); break;
    }
    // Only a real change touches the data set, which keeps isModified() false for an editor that
    // was just visited.
    if (!same) m_institution.setValue(0, m_institution.fieldIndex(f.name), typed);
}

void DetailsWindow::editorLeft(const Field &f)
{
    // The value is stored before the save, because saveField works only from the data set.
    storeEditor(f);
    saveField(f.name);
}

void DetailsWindow::saveField(const QString &field)
{
    if (!m_institution.isOpen() || m_institution.rowCount() == 0) return;
    // A blank name is refused. The pending edits are cancelled and the editors reloaded, so the
    // previous name shows again. A valid name is always posted.
    if (field.compare(kName, Qt::CaseInsensitive) == 0) {
        if (isBlank(m_institution.value(0, kName))) {
            message(m_dialogs, QStringLiteral("Ошибка"),
                    QStringLiteral("Наименование образовательной организации не введено.\r\n"
                                   "Введите наименование образовательного учреждения."),
                    MsgIcon::Error);
            m_institution.cancel();
            loadRecord();
            return;
        }
        m_institution.post();
        return;
    }
    // Any other field posts only when something changed. A post that fails throws out to the
    // caller's guarded.
    if (m_institution.isModified()) m_institution.post();
}

void DetailsWindow::setActingHeadEnabled(bool on)
{
    // The acting head's post and name are editable only while the box is checked. Both fields have
    // labels, so f.label is never null here.
    for (const char *name : {"ZamLeader_Position", "ZamLeader_Fio"}) {
        const Field &f = m_fields.at(QString::fromLatin1(name).toUpper());
        f.editor->setEnabled(on);
        f.label->setEnabled(on);
    }
}

void DetailsWindow::toggleActingHead()
{
    // The editors follow the box before its state is stored. If storing throws, the enabled state
    // still matches the box.
    setActingHeadEnabled(m_actingHeadBox->isChecked());
    storeEditor(m_fields.at(QStringLiteral("ZAMLEADER_CHECK")));
}

// ------------------------------------------------------------------ bar

void DetailsWindow::addBranch()
{
    // Branches are never added here; the command only tells the user how to reach support. The
    // phone number gets non-breaking spaces so it stays on one line.
    const Settings &s = m_dm.settings();
    message(m_dialogs, QStringLiteral("Ошибка"),
            QStringLiteral("Запрещено добавление филиала.\r\n"
                           "Если в списке отсутствуют филиалы образовательной организации, позвоните по телефону "
                           "службы поддержки %1\r\n"
                           "или напишите на адрес электронной почты службы поддержки %2")
                .arg(unbroken(s.supportPhone()), s.supportEmail()),
            MsgIcon::Warning);
}

void DetailsWindow::deleteBranch()
{
    message(m_dialogs, QStringLiteral("Сообщение"), QStringLiteral("Запрещено удаление филиала из списка."), MsgIcon::Warning);
}

// close() leads to done() like the close box, so the pending edits are saved there.
void DetailsWindow::closeWindow() { close(); }

// ------------------------------------------------------------------ closing

void DetailsWindow::keyPressEvent(QKeyEvent *event)
{
    // Escape does not close the window; "Выйти" and the close box do.
    if (event->key() == Qt::Key_Escape) {
        // QDialog would reject on Escape. Ignoring the key and skipping the base handler keeps the
        // window open.
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool DetailsWindow::finishClosing()
{
    // The editor being left when the window closes is saved as if it were left.
    if (Field *f = fieldOf(QApplication::focusWidget()); f && f->kind != EditorKind::Lookup) {
        const Field field = *f;
        if (!guarded(m_dialogs, [this, &field] { editorLeft(field); })) m_institution.cancel();
    }
    // A value the database refuses is reported and dropped: the window still closes.
    if (!guarded(m_dialogs, [this] {
            if (m_institution.isOpen()) m_institution.post();
        }))
        m_institution.cancel();
    // Always reached, whatever the posts did, so the data set is closed and the window always
    // closes.
    m_institution.close();
    // Runs only after the data set is closed. A failure is reported and does not stop the close.
    if (m_afterClose) guarded(m_dialogs, m_afterClose);
    return true;
}

void DetailsWindow::done(int result)
{
    // The closing work runs once, even if done() is called again during or after it.
    if (!m_closed) {
        if (!finishClosing()) return;
        m_closed = true;
    }
    QDialog::done(result);
}

}  // namespace kv
