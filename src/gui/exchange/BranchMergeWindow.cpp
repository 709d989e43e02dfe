/*
 * Runs the dialog that loads a branch's data from an archive file into the database, replacing a
 * branch already recorded under the current head organisation. On opening, it opens its own
 * connection and reads the head's branches. chooseFile reads the archive on a worker thread, lists
 * its organisations in the grid and matches each against those branches, which can enable
 * ReplaceBranch. replaceBranch asks the user, writes through exchange::replaceBranch and rereads
 * the list. Tool-bar actions come from the Commands table and run through guarded, and done closes
 * the connection once and refuses to close during a read.
 */
#include "gui/exchange/BranchMergeWindow.h"

#include "model/Files.h"
#include "model/ReportRows.h"
#include "gui/platform/CommandTable.h"
#include "platform/Convert.h"
#include "platform/Errors.h"
#include "gui/platform/Dialogs.h"
#include "gui/platform/WaitNote.h"
#include "startup/DataModule.h"

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <future>
#include <memory>
#include <QHeaderView>
#include <QScreen>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>

namespace kv {

namespace {

const QString Message = QStringLiteral("Сообщение");

// The columns of the file's organisations: caption and detail.
const std::vector<std::pair<QString, QString>> &gridColumns()
{
    // Each pair holds the caption shown in the grid and the detail name that cellText reads from a
    // record. The vector's order is the column order.
    static const std::vector<std::pair<QString, QString>> columns = {
        {QStringLiteral("Наименование филиала"), QStringLiteral("NAME")},
        {QStringLiteral("ОКПО"), QStringLiteral("OKPO")},
        {QStringLiteral("Адрес"), QStringLiteral("POST")},
        {QStringLiteral("Должность"), QStringLiteral("Responsible_Position")},
        {QStringLiteral("ФИО ответственного"), QStringLiteral("Responsible_Fio")},
        {QStringLiteral("Телефон"), QStringLiteral("Responsible_Tel")},
        {QStringLiteral("Дата"), QStringLiteral("Data")},
    };
    return columns;
}

using MergeCommand = BranchMergeWindow::Command;

// One command of the tool bar, shown by its caption alone.
struct CommandItem {
    // The command this row builds. Its place in Commands must equal the command's number, which
    // the static_assert checks.
    MergeCommand command;
    const char *name;     // object name of its action
    const char *caption;  // UTF-8
    const char *hint;     // UTF-8; null: the caption
    bool shown;
    bool enabled;                      // when the window opens
    void (BranchMergeWindow::*run)();  // null: none
};

// The bar, in its order; a row's place is its command's number. A file's branch is only ever
// replaced: "Добавить филиал" stays hidden.
constexpr std::array<CommandItem, BranchMergeWindow::CommandCount> Commands = {{
    {MergeCommand::ChooseFile, "ChooseFile", "Выбрать файл", nullptr, true, true, &BranchMergeWindow::chooseFile},
    {MergeCommand::AddBranch, "AddBranch", "Добавить филиал", nullptr, false, false, nullptr},
    {MergeCommand::ReplaceBranch, "ReplaceBranch", "Загрузить данные филиала", "Заменить филиал", true, false,
     &BranchMergeWindow::replaceBranch},
    {MergeCommand::Close, "Close", "Выйти", nullptr, true, true, &BranchMergeWindow::reject},
}};
static_assert(inCommandOrder(Commands), "the table lists every command once, in the order of the enumeration");

}  // namespace

// Builds the bar from Commands, storing each action at its command's number in m_commands, then
// builds the hidden grid panel. The connection is opened before the branch list is read. A failure
// of either is reported rather than stopping the window from opening.
BranchMergeWindow::BranchMergeWindow(DataModule &dm, Dialogs &dialogs, Context context, QWidget *parent)
    : QDialog(parent), m_dm(dm), m_dialogs(dialogs), m_context(std::move(context))
{
    setObjectName(QStringLiteral("frmLoadData"));
    setModal(true);
    resize(900, 400);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *bar = new QToolBar(this);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    for (const CommandItem &c : Commands) {
        QAction *a = bar->addAction(QString::fromUtf8(c.caption));
        a->setObjectName(QLatin1String(c.name));
        if (c.hint) a->setToolTip(QString::fromUtf8(c.hint));
        a->setVisible(c.shown);
        a->setEnabled(c.enabled);
        // Each command runs inside guarded, so an exception it throws is shown through m_dialogs
        // and does not escape the slot.
        if (c.run) connect(a, &QAction::triggered, this, [this, run = c.run] { guarded(m_dialogs, [this, run] { (this->*run)(); }); });
        m_commands[size_t(c.command)] = a;
    }
    layout->addWidget(bar);

    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("Panel3"));
    auto *panelLayout = new QVBoxLayout(m_panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    m_grid = new QTableWidget(0, int(gridColumns().size()), m_panel);
    m_grid->setObjectName(QStringLiteral("DBGrid_OU_FROM_XML"));
    QStringList captions;
    for (const auto &c : gridColumns()) captions << c.first;
    m_grid->setHorizontalHeaderLabels(captions);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->verticalHeader()->hide();
    m_grid->horizontalHeader()->setStretchLastSection(true);
    fitColumns();
    panelLayout->addWidget(m_grid);
    layout->addWidget(m_panel, 1);
    // The panel stays hidden until a record of the file matches a branch.
    m_panel->hide();
    // While the list is hidden the free room stays below the bar: the bar keeps to the top.
    layout->addStretch(0);

    setWindowTitle(QStringLiteral("Объединение данных филиала"));
    // Centres the window on the available area of its screen.
    if (const QScreen *s = screen()) move(s->availableGeometry().center() - rect().center());
    openConnection();
    guarded(m_dialogs, [this] { loadBranchList(); });
}

BranchMergeWindow::~BranchMergeWindow() = default;

void BranchMergeWindow::openConnection()
{
    showDatabaseWaits(m_conn);
    try {
        m_conn.open(m_dm.databasePath(), m_dm.settings().databaseKey());
    } catch (...) {
        // A failed open is only reported. The connection stays closed, and loadBranchList and
        // chooseFile then throw their own error.
        message(m_dialogs, QStringLiteral("Ошибка"), ConnectionErrorPrefix + errorMessage(), MsgIcon::Warning);
    }
}

void BranchMergeWindow::loadBranchList()
{
    if (!m_conn.isOpen()) throw db::Error(QStringLiteral("Нет подключения к БД"));
    // Only the branches of the current head organisation can be replaced.
    m_branches.clear();
    // Branches of other head organisations are dropped, so matchBranch can only find branches of
    // m_context.headId.
    for (const auto &b : exchange::branchList(m_conn, m_context.formId))
        if (b.parentId == m_context.headId) m_branches.push_back(b);
}

void BranchMergeWindow::chooseFile()
{
    const QString path = m_dialogs.openFileName(QString(), files::beside(m_dm.programDir(), exchange::BranchArchiveName),
                                                QStringLiteral("Архив ZIP (kvarnetdbf.zip)"));
    // A cancelled dialog changes nothing. Any other choice clears the previous file, grid and
    // match first, so a read that throws leaves nothing to replace.
    if (path.isEmpty()) return;
    if (!QFileInfo(path).isFile()) {
        message(m_dialogs, Message, QStringLiteral("Файл kvarnetdbf.zip для объединения не выбран."), MsgIcon::Information);
        return;
    }
    // A file that cannot be read leaves nothing to merge.
    m_file = {};
    m_matched.reset();
    command(Command::ReplaceBranch)->setEnabled(false);
    m_grid->setRowCount(0);
    if (!m_conn.isOpen()) throw db::Error(QStringLiteral("Нет подключения к БД"));
    const QString password = m_dm.settings().archivePassword();
    const qint64 limit = m_dm.settings().archiveEntryLimit();
    // What needs the window's connection is read here, on its own thread; the file is read
    // without it.
    const RecordColumns columns = exchange::branchRecordColumns(m_conn);
    readWhileResponsive([&] { m_file = exchange::readBranchArchive(columns, path, password, m_context.codeTemplate, limit); });

    // Each record gets a row and is matched as it is added. The last row stays selected, the last
    // match decides whether ReplaceBranch ends up enabled, and each failed match shows its own
    // message.
    for (const exchange::BranchRecord &record : m_file.institutions) {
        const int row = m_grid->rowCount();
        m_grid->insertRow(row);
        for (int c = 0; c < int(gridColumns().size()); ++c)
            m_grid->setItem(row, c, new QTableWidgetItem(cellText(record, gridColumns()[size_t(c)].second)));
        m_grid->selectRow(row);
        matchBranch(record);
    }
    fitColumns();
}

// A value as the file holds it: dates in the short Russian form.
QString BranchMergeWindow::cellText(const exchange::BranchRecord &record, const QString &column)
{
    const QString text = record.text(column);
    // Only the Data column is reformatted, and only when its text parses as a date; any other text
    // is shown as stored.
    if (column == QLatin1String("Data"))
        if (const auto date = convert::parseDateTime(text)) return convert::dateToText(*date);
    return text;
}

// Every column is at least as wide as its title and, up to a limit, as its longest value.
void BranchMergeWindow::fitColumns()
{
    constexpr int WidestValue = 320;
    const QHeaderView *header = m_grid->horizontalHeader();
    const QAbstractItemView *view = m_grid;
    for (int c = 0; c < m_grid->columnCount(); ++c)
        m_grid->setColumnWidth(c, std::max(header->sectionSizeHint(c), std::min(view->sizeHintForColumn(c), WidestValue)));
}

void BranchMergeWindow::readWhileResponsive(const std::function<void()> &read)
{
    // The file is unpacked and read on a thread of its own, which never touches the window's
    // connection: the window repaints, and its commands wait, closing included. The task's
    // result hands what the thread wrote (or its failure) over to this thread.
    std::packaged_task<void()> task(read);
    std::future<void> done = task.get_future();
    // The thread only runs the task. The packaged_task stores whatever read throws in the future.
    std::unique_ptr<QThread> thread(QThread::create([&task] { task(); }));
    QEventLoop loop;
    connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit);
    // ChooseFile is disabled so that the nested loop cannot start a second read, and it is put
    // back to its earlier state afterwards.
    const bool chooseEnabled = command(Command::ChooseFile)->isEnabled();
    command(Command::ChooseFile)->setEnabled(false);
    // m_reading makes done refuse to close while the worker runs.
    m_reading = true;
    {
        const WaitNote note(this, QStringLiteral("Чтение файла филиала…"));
        thread->start();
        loop.exec();
        // Waits until the thread has fully ended, not just signalled finished, before the task and
        // thread objects leave scope.
        thread->wait();
    }
    m_reading = false;
    command(Command::ChooseFile)->setEnabled(chooseEnabled);
    // Rethrows on this thread anything read threw. This happens only after the button and the flag
    // are restored, so the caller's guarded shows it.
    done.get();
}

const exchange::BranchRecord *BranchMergeWindow::currentRecord() const
{
    const int row = m_grid->currentRow();
    // Grid rows follow the order of m_file.institutions, so the current row indexes its record.
    // With no current row the result is null.
    if (row < 0 || row >= int(m_file.institutions.size())) return nullptr;
    return &m_file.institutions[size_t(row)];
}

bool BranchMergeWindow::matchBranch(const exchange::BranchRecord &record)
{
    // With no branches under the head there is nothing to match. Replacing is disabled, the panel
    // is hidden and the user is told why.
    if (m_branches.empty()) {
        command(Command::AddBranch)->setEnabled(false);
        command(Command::ReplaceBranch)->setEnabled(false);
        m_panel->hide();
        m_matched.reset();
        message(m_dialogs, Message,
                QStringLiteral("Невозможно загрузить информацию филиала.\n\rВ программе для головной образовательной "
                               "организации филиалы отсутствуют."),
                MsgIcon::Warning);
        return false;
    }
    const auto it = std::find_if(m_branches.begin(), m_branches.end(),
                                 [&](const exchange::BranchCandidate &b) { return b.id == record.id; });
    // The record's id must be one of the head's branches. Otherwise the match is cleared,
    // replacing is disabled and the user is told why.
    if (it == m_branches.end()) {
        m_matched.reset();
        command(Command::ReplaceBranch)->setEnabled(false);
        message(m_dialogs, Message,
                QStringLiteral("Невозможно загрузить информацию филиала.\n\rВ программе для головной образовательной "
                               "организации данный филиал отсутствует."),
                MsgIcon::Error);
        return false;
    }
    m_matched = *it;
    command(Command::AddBranch)->setEnabled(false);
    command(Command::ReplaceBranch)->setEnabled(true);
    m_panel->show();
    return true;
}

void BranchMergeWindow::replaceBranch()
{
    const exchange::BranchRecord *record = currentRecord();
    // The current record is matched again, so the replacement uses the branch list as it stands
    // now.
    if (!record || !matchBranch(*record)) return;
    const exchange::BranchCandidate branch = *m_matched;
    const QString fileName = record->text(QStringLiteral("NAME"));
    // The question is worded by whether the branch already has rows in any form. Only Yes goes on
    // to write.
    const QString question = report::hasRowWithDataInAnyForm(m_conn, branch.id)
                                 ? QStringLiteral("В БД уже есть данные по: ") + branch.name + QStringLiteral("\r\n") +
                                       QStringLiteral("Заменить его данными: ") + fileName + QStringLiteral("?")
                                 : QStringLiteral("Заменить в БД данные: ") + branch.name + QStringLiteral("\r\n") +
                                       QStringLiteral("на данные: ") + fileName + QStringLiteral("?");
    if (message(m_dialogs, Message, question, MsgIcon::Warning, Yes | No) != Yes) return;
    exchange::replaceBranch(m_conn, m_file, *record, branch.id, m_context.headId, m_context.formId);
    message(m_dialogs, Message, fileName + QStringLiteral(" заменен в БД"), MsgIcon::Information);
    // Rereads the branch list so that later matches see the database as it is after the
    // replacement.
    loadBranchList();
}

void BranchMergeWindow::done(int result)
{
    // Every way of closing ends here, so none can end the dialog while readWhileResponsive's
    // nested loop is still running.
    if (m_reading) return;  // the reading thread uses the connection
    if (!m_closed) {
        // m_closed makes the connection close and the reconnect callback run only once, even if
        // done is called again.
        m_closed = true;
        m_conn.close();
        if (m_context.reconnect) m_context.reconnect();
    }
    QDialog::done(result);
}

}  // namespace kv
