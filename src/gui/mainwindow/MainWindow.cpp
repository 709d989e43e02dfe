#include "mainwindow/MainWindow.h"

#include "checks/ControlRun.h"
#include "checks/RuleBook.h"
#include "output/OutputFile.h"
#include "output/PreOutputChecks.h"
#include "model/DesignedPages.h"
#include "model/Files.h"
#include "model/Report.h"
#include "model/Workspace.h"
#include "platform/Decimal.h"
#include "platform/Dialogs.h"
#include "platform/Shell.h"
#include "reports/ProtocolPanel.h"
#include "refbooks/DictionaryPages.h"
#include "workspace/CellRules.h"
#include "mainwindow/InstitutionChooser.h"
#include "mainwindow/RadioGroup.h"
#include "workspace/SectionBinding.h"
#include "grid/SectionGrid.h"
#include "grid/SectionModel.h"
#include "workspace/Totals.h"
#include "dialogs/AddBranchDialog.h"
#include "details/DetailsWindow.h"
#include "dialogs/ChangeListWindow.h"
#include "dialogs/AboutBox.h"
#include "dialogs/FolderChooser.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressDialog>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace kv {


namespace {

// Generic sections whose page has an appendix grid posted with the main one.
bool isGenericTag(int tag) { return tag >= 1 && tag <= report::SectionCount && !report::isDictionarySection(tag); }

QString colourName(InfoColour c)
{
    switch (c) {
    case InfoColour::Blue: return QStringLiteral("#0000FF");
    case InfoColour::Teal: return QStringLiteral("#008080");
    case InfoColour::Purple: return QStringLiteral("#800080");
    case InfoColour::Red: return QStringLiteral("#FF0000");
    case InfoColour::Maroon: break;
    }
    return QStringLiteral("#800000");
}

// The sections whose totals sub-page also shows an appendix grid.
bool totalsHaveAppendix(int tag)
{
    for (int t : {9, 11, 22, 23, 26, 27, 38})
        if (t == tag) return true;
    return false;
}

// A filter on the row number of the fixed rows.
std::function<bool(const DataSet &, int)> rowFilter(std::function<bool(int)> keep)
{
    return [keep = std::move(keep)](const DataSet &d, int src) {
        return keep(d.sourceValue(src, d.fieldIndex(QStringLiteral("ID_ROW"))).toInt());
    };
}

}  // namespace

MainWindow::MainWindow(DataModule &dm, QWidget *parent)
    : QMainWindow(parent),
      m_session(dm),
      m_fixedRows(QStringLiteral("T_DATA"), report::DataKeyFields),
      m_appendixRows(QStringLiteral("T_DATA"), report::DataKeyFields)
{
    setAttribute(Qt::WA_DeleteOnClose);
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(8);
    setFont(f);
    m_fixedRows.setCalculatedFields(fixedRowLookupFields());
    m_appendixRows.setCalculatedFields(fixedRowLookupFields());

    buildCommandBar();

    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_chooserStrip = new QFrame(central);
    m_chooserStrip->setObjectName(QStringLiteral("PanelChooseInst"));
    m_chooserStrip->setFixedHeight(41);
    auto *chooseLayout = new QHBoxLayout(m_chooserStrip);
    chooseLayout->addWidget(new QLabel(QStringLiteral("Выбрать для заполнения"), m_chooserStrip));
    m_chooser = new InstitutionChooser(m_chooserStrip);
    m_chooser->setObjectName(QStringLiteral("List_Inst"));
    chooseLayout->addWidget(m_chooser, 1);
    connect(m_chooser, &InstitutionChooser::closedUp, this, [this](int index) { guarded([&] { chooseInstitution(index); }); });
    connect(m_chooser, &InstitutionChooser::entered, this, [this] { guarded([this] { reloadInstitutions(); }); });
    layout->addWidget(m_chooserStrip);

    m_infoLine = new QLabel(central);
    m_infoLine->setObjectName(QStringLiteral("PanelInfo"));
    m_infoLine->setFixedHeight(34);
    m_infoLine->setAlignment(Qt::AlignCenter);
    QFont bold = m_infoLine->font();
    bold.setBold(true);
    m_infoLine->setFont(bold);
    layout->addWidget(m_infoLine);

    m_protocolSplitter = new QSplitter(Qt::Vertical, central);
    m_protocolSplitter->setObjectName(QStringLiteral("cxSplitter7"));
    m_sectionTabs = new QTabWidget(m_protocolSplitter);
    m_sectionTabs->setObjectName(QStringLiteral("cxPageControl1"));
    m_protocol = new ProtocolPanel(m_protocolSplitter);
    m_protocolSplitter->addWidget(m_sectionTabs);
    m_protocolSplitter->addWidget(m_protocol);
    m_protocolSplitter->setStretchFactor(0, 1);
    layout->addWidget(m_protocolSplitter, 1);
    setCentralWidget(central);

    buildDesignedPages();
    connect(m_sectionTabs, &QTabWidget::currentChanged, this, [this] { guarded([this] { bindCurrentPage(); }); });
    buildWindow();
}

MainWindow::~MainWindow() = default;

void MainWindow::buildWindow()
{
    resize(1000, height());
    setWindowState(windowState() | Qt::WindowMaximized);
}

// ------------------------------------------------------------------ command bar

QAction *MainWindow::addItem(QMenu *menu, const QString &name, const QString &caption, bool visible)
{
    auto *action = new QAction(caption, this);
    action->setObjectName(name);
    action->setToolTip(caption);
    action->setVisible(visible);
    if (menu)
        menu->addAction(action);
    else
        m_commandBar->addAction(action);
    m_items[name] = action;
    return action;
}

QToolButton *MainWindow::addSubItem(const QString &name, const QString &caption, QMenu *&menu)
{
    menu = new QMenu(caption, this);
    auto *button = new QToolButton(m_commandBar);
    button->setText(caption);
    button->setToolTip(caption);
    button->setMenu(menu);
    button->setPopupMode(QToolButton::InstantPopup);
    QAction *holder = m_commandBar->addWidget(button);
    holder->setObjectName(name);
    holder->setText(caption);
    m_items[name] = holder;
    return button;
}

void MainWindow::buildCommandBar()
{
    m_commandBar = addToolBar(QStringLiteral("dxBarManager1"));
    m_commandBar->setObjectName(QStringLiteral("dxBarManager1"));
    m_commandBar->setMovable(false);
    m_commandBar->setFloatable(false);
    m_commandBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setContextMenuPolicy(Qt::NoContextMenu);

    // Every command posts the pending edit first; "Обновление" does not.
    auto command = [this](QAction *a, bool post = true) {
        connect(a, &QAction::triggered, this, [this, a, post] {
            const QString caption = a->text();
            runCommand([this, caption] { commandNotAvailable(caption); }, post);
        });
        return a;
    };

    auto handler = [this](QAction *a, void (MainWindow::*method)()) {
        connect(a, &QAction::triggered, this, [this, method] { runCommand([this, method] { (this->*method)(); }); });
    };
    auto output = [this](QAction *a, OutputKind kind) {
        connect(a, &QAction::triggered, this, [this, kind] { guarded([this, kind] { exportFile(kind); }); });
    };

    QMenu *menu = nullptr;
    handler(addItem(nullptr, QStringLiteral("dxBarButtonInfo"), QStringLiteral("Реквизиты")), &MainWindow::showDetails);

    addSubItem(QStringLiteral("dxBarSubItem5"), QStringLiteral("Выходной файл"), menu);
    output(addItem(menu, QStringLiteral("dxBarButtonMakeXML"), QStringLiteral("Сформировать выходной файл")), OutputKind::MinistryFile);
    output(addItem(menu, QStringLiteral("dxBarButtonMakeXMLAndSend"),
                   QStringLiteral("Сформировать копию выходного файла и отправить на сервер"), false),
           OutputKind::MinistryFileAndUpload);

    addSubItem(QStringLiteral("dxBarSubItem1"), QStringLiteral("Сервис"), menu);
    output(addItem(menu, QStringLiteral("dxBarButtonMakeForMainInst"), QStringLiteral("Сформировать данные для головной ОО")), OutputKind::BranchFile);
    command(addItem(menu, QStringLiteral("dxBarButtonLoadDataFil"), QStringLiteral("Загрузить данные филиала")));
    menu->addSeparator();
    output(addItem(menu, QStringLiteral("dxBarButton_MakeBackup"), QStringLiteral("Создать резервную копию БД")), OutputKind::Backup);
    command(addItem(menu, QStringLiteral("dxBarButtonLoadFromBackup"), QStringLiteral("Восстановить резервную копию БД")));

    addSubItem(QStringLiteral("dxBarSubItem2"), QStringLiteral("Печатные формы"), menu);
    command(addItem(menu, QStringLiteral("dxBarButtonReport"), QStringLiteral("Отчет Кварнет + контрольный лист")));
    command(addItem(menu, QStringLiteral("dxBarButton3"), QStringLiteral("Показатели самообследования "), false));

    addSubItem(QStringLiteral("dxBarSubItem3"), QStringLiteral("Контроль"), menu);
    handler(addItem(menu, QStringLiteral("dxBarButtonControl"), QStringLiteral("Протокол контроля")), &MainWindow::runControl);
    command(addItem(menu, QStringLiteral("dxBarLargeButton6"), QStringLiteral("\"Нежесткий\" контроль")));

    addSubItem(QStringLiteral("dxBarSubItem4"), QStringLiteral("Справка"), menu);
    handler(addItem(menu, QStringLiteral("dxBarButtonHelp"), QStringLiteral("Содержание")), &MainWindow::showHelp);
    handler(addItem(menu, QStringLiteral("dxBarLargeButton5"), QStringLiteral("Список изменений"), false),
            &MainWindow::showChangeList);
    handler(addItem(menu, QStringLiteral("dxBarButtonAbout"), QStringLiteral("О Программе")), &MainWindow::showAbout);

    QAction *update = addItem(nullptr, QStringLiteral("dxBarButtonCheckUpdate"), QStringLiteral("Обновление"));
    connect(update, &QAction::triggered, this, [this] { runCommand([this] { checkForUpdate(1); }, false); });
    QAction *exit = addItem(nullptr, QStringLiteral("dxBarLargeButton9"), QStringLiteral("Выйти"));
    connect(exit, &QAction::triggered, this, &QWidget::close);
}

QAction *MainWindow::barItem(const QString &name) const
{
    const auto it = m_items.find(name);
    return it == m_items.end() ? nullptr : it->second;
}

void MainWindow::runCommand(const std::function<void()> &command, bool post)
{
    guarded([&] {
        if (post) postPendingEdit();
        command();
    });
}

void MainWindow::commandNotAvailable(const QString &caption)
{
    throw db::Error(QStringLiteral("Команда \"%1\" недоступна в этой версии программы.").arg(caption));
}

void MainWindow::showDetails()
{
    auto *info = new DetailsWindow(dm(), [this] {
        reconnect();
        bindCurrentPage();
    });
    info->exec();
}

void MainWindow::showHelp()
{
    // A desktop without a viewer of HTML help gets the same guide as a web page.
    if (!openPath(dm().beside(files::HelpFile))) openPath(dm().beside(files::HelpPage));
}

void MainWindow::showAbout() { (new AboutBox(dm().settings()))->exec(); }

void MainWindow::showChangeList() { (new ChangeListWindow())->exec(); }

QString MainWindow::updateRequiredText()
{
    return QStringLiteral("Формирование выходного файла возможно только после обновления программы ") + ReportTitle +
           QStringLiteral(".\n\rДля обновления программы в меню нажмите кнопку \"Обновление\"");
}

void MainWindow::exportFile(OutputKind kind)
{
    postPendingEdit();
    // The two output files are written only by the newest program version.
    if (kind == OutputKind::BranchFile || kind == OutputKind::MinistryFile) {
        m_updateAllowed = true;
        checkForUpdate(2);
        if (!m_updateAllowed) {
            message(QStringLiteral("Сообщение"), updateRequiredText(), MsgIcon::Information);
            return;
        }
    }
    switch (kind) {
    case OutputKind::BranchFile:
    case OutputKind::MinistryFile:
        if (!checkBeforeOutput(kind)) return;
        break;
    case OutputKind::MinistryFileAndUpload:
        // The upload comes with the exchange with the collecting server.
        if (checkBeforeOutput(kind)) commandNotAvailable(QStringLiteral("Сформировать копию выходного файла и отправить на сервер"));
        return;
    case OutputKind::Backup: break;
    }
    OutputMode = uint8_t(kind);

    const Institution *inst = m_session.current();
    const long long current = inst ? inst->id : 0;
    const long long head = inst ? inst->parentId : 0;
    const bool headWithoutOwnData = m_headWithoutOwnData;
    const auto settings = [this] {
        return output::OutputSettings{FormID, CodeTemplateValue, TypeDB, dm().settings().archivePassword(), QDateTime::currentDateTime()};
    };
    OutputWriters writers;
    writers.branchFile = [this, settings, current](const QString &folder) {
        return output::writeBranchFile(dm().conn(), settings(), folder, current);
    };
    writers.ministryFile = [this, settings, head, headWithoutOwnData](const QString &folder) {
        std::unique_ptr<QProgressDialog> dialog;
        return output::writeMinistryFile(dm().conn(), settings(), folder, head, headWithoutOwnData,
                                         progressOf(QStringLiteral("Формирование выходного файла..."), dialog));
    };
    auto *chooser = new FolderChooser(dm(), std::move(writers), this);
    chooser->exec();
}

std::function<void(int, int)> MainWindow::progressOf(const QString &label, std::unique_ptr<QProgressDialog> &dialog)
{
    return [this, label, &dialog](int done, int total) {
        if (total <= 1) return;
        if (!dialog) {
            dialog = std::make_unique<QProgressDialog>(label, QString(), 0, total, this);
            dialog->setWindowTitle(QStringLiteral("Сообщение"));
            dialog->setWindowModality(Qt::WindowModal);
            dialog->setMinimumDuration(0);
            dialog->setAutoClose(true);
        }
        // A window-modal progress dialog keeps the windows painted while it advances.
        dialog->setValue(done);
    };
}

bool MainWindow::checkBeforeOutput(OutputKind kind)
{
    const Institution *inst = m_session.current();
    if (!inst) throw db::Error(QStringLiteral("Не выбрана образовательная организация"));
    std::unique_ptr<QProgressDialog> dialog;
    const auto progress = progressOf(QStringLiteral("Проверка данных организаций..."), dialog);
    const bool branch = kind == OutputKind::BranchFile;
    const output::PreOutputResult result =
        branch ? output::checkBranchOutput(dm().conn(), inst->id, inst->parentId, FormID, checks::RuleBook::builtIn(), progress)
               : output::checkMinistryOutput(dm().conn(), inst->parentId, FormID, checks::RuleBook::builtIn(), progress);
    dialog.reset();
    if (!branch) m_headWithoutOwnData = result.headWithoutOwnData;
    if (result.passed()) return true;
    message(output::MessageCaption, result.message, MsgIcon::Warning);
    if (result.outcome == output::PreOutputResult::Outcome::Findings) {
        if (branch)
            m_protocol->showProtocol(dm().conn(), inst->id, FormID);
        else
            m_protocol->showAllInstitutions(dm().conn(), FormID);
    }
    return false;
}

void MainWindow::runControl()
{
    const Institution *inst = m_session.current();
    if (!inst) throw db::Error(QStringLiteral("Не выбрана образовательная организация"));
    const auto result = checks::ControlRun(dm().conn(), inst->id, FormID, inst->parentId);
    if (result == checks::ControlRunResult::NoData) {
        message(checks::NoDataCaption, checks::NoDataMessage, MsgIcon::Warning);
        return;
    }
    showProtocol(true);
}

void MainWindow::showProtocol(bool show)
{
    if (!show) return;
    const Institution *inst = m_session.current();
    if (!inst) return;
    m_protocol->showProtocol(dm().conn(), inst->id, FormID);
}

void MainWindow::reloadInstitutions()
{
    m_session.reloadInstitutions();
    fillChooser();
}

void MainWindow::chooseInstitution(int index)
{
    m_session.setCurrentIndex(index);
    bindCurrentPage();
}

QWidget *MainWindow::protocolPanel() const { return m_protocol; }

void MainWindow::wheelEvent(QWheelEvent *event)
{
    m_protocol->scrollPreview(event->angleDelta().y());
    QMainWindow::wheelEvent(event);
}

// ------------------------------------------------------------------ pages

void MainWindow::buildDesignedPages()
{
    const QSignalBlocker block(m_sectionTabs);
    if (!m_dictionary) m_dictionary = new DictionaryPages(*this);
    for (const DesignedPage &d : designedPages()) {
        Page p;
        p.sheet = new QWidget(m_sectionTabs);
        p.sheet->setObjectName(d.sheet);
        p.sheet->setProperty("Tag", d.tag);
        auto *layout = new QVBoxLayout(p.sheet);
        layout->setContentsMargins(2, 2, 2, 2);
        auto *heading = new QLabel(p.sheet);
        heading->setObjectName(QStringLiteral("lblHeading_%1").arg(d.tag));
        QFont bold = heading->font();
        bold.setBold(true);
        heading->setFont(bold);
        heading->setWordWrap(true);
        heading->setAlignment(Qt::AlignCenter);
        layout->addWidget(heading);
        if (!d.radioItems.isEmpty()) {
            p.radio = new RadioGroup(QStringLiteral("Выберите форму обучения"), d.radioItems, int(d.radioItems.size()), p.sheet);
            p.radio->setObjectName(QStringLiteral("RadioGroup_%1").arg(d.tag));
            connect(p.radio, &RadioGroup::clicked, this, [this] { guarded([this] { bindCurrentPage(); }); });
            layout->addWidget(p.radio);
        }
        p.subPages = new QTabWidget(p.sheet);
        p.subPages->setObjectName(d.subPageControl);
        for (int i = 0; i < d.subPages.size(); ++i) {
            auto *sub = new QWidget(p.subPages);
            sub->setObjectName(QStringLiteral("%1_%2").arg(d.subPageControl).arg(i));
            new QVBoxLayout(sub);
            p.subPages->addTab(sub, d.subPages[i]);
        }
        if (d.tag != 4)
            connect(p.subPages, &QTabWidget::currentChanged, this, [this] { guarded([this] { bindCurrentPage(); }); });
        layout->addWidget(p.subPages, 1);
        m_dictionary->build(d.tag, p.subPages);
        m_sectionTabs->addTab(p.sheet, d.caption);
        m_pages[d.tag] = p;
    }
}

SectionGrid *MainWindow::buildGrid(QWidget *parent, const QString &name, const GridDescription &grid, int tag, SectionModel *&model)
{
    auto *view = new SectionGrid(parent);
    view->setObjectName(name);
    model = new SectionModel(grid, view);
    view->setModel(model);
    view->setFrozenColumnCount(grid.frozenColumns);
    QSet<int> hints;
    for (const auto &c : grid.columns)
        if (c.type == 1) hints.insert(c.position - 1);
    view->setHintColumns(hints);
    SectionModel *m = model;
    view->setKeyFilter([this, view, m, tag](const QModelIndex &index, QChar key) -> QChar {
        KeyContext ctx{tag, m->fieldOf(index.column()), m->rowNumberText(index.row()), {}};
        auto *editor = qobject_cast<QLineEdit *>(view->cellEditor());
        const bool editing = editor != nullptr;
        if (needsPostBeforeKey(ctx) && m->dataSet()) m->dataSet()->post();
        ctx.cellText = editing ? editor->text() : m->editText(index.row(), index.column());
        QChar k = filterKey(ctx, key);
        if (k == KeyEscape) {
            if (editing) QApplication::postEvent(editor, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
            return QChar();
        }
        // A value cell takes digits and the decimal separator only.
        if (ctx.field.startsWith(QLatin1String("GR"), Qt::CaseInsensitive) && !k.isNull() && !k.isDigit() &&
            k != decimal::separator())
            return QChar();
        return k;
    });
    connect(view, &SectionGrid::leftGrid, this, [this] { guarded([this] { postPendingEdit(); }); });
    return view;
}

void MainWindow::buildGenericPage(const GenericSection &s)
{
    const int n = s.id;
    Page p;
    p.sheet = new QWidget(m_sectionTabs);
    p.sheet->setObjectName(QStringLiteral("cxTab%1").arg(n));
    p.sheet->setProperty("Tag", n);
    auto *layout = new QVBoxLayout(p.sheet);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);

    if (n == 21 || n == 24 || n == 17 || n == 18) {
        QStringList items = {QStringLiteral("Очная"), QStringLiteral("Очно-заочная"), QStringLiteral("Заочная")};
        if (n == 17 || n == 18) items << QStringLiteral("Аттестация экстернов");
        p.radio = new RadioGroup(QStringLiteral("Выберите форму обучения"), items, int(items.size()), p.sheet);
        p.radio->setObjectName(QStringLiteral("RadioGroup_%1").arg(n));
        p.radio->setFixedHeight(45);
        connect(p.radio, &RadioGroup::clicked, this, [this] { guarded([this] { bindCurrentPage(); }); });
        layout->addWidget(p.radio);
    }

    auto headingPanel = [&](const QString &suffix, const QString &heading, const QString &okei, int height) {
        auto *panel = new QFrame(p.sheet);
        panel->setObjectName(QStringLiteral("Panel_%1%2").arg(n).arg(suffix));
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        panel->setFixedHeight(height);
        auto *pl = new QVBoxLayout(panel);
        pl->setContentsMargins(4, 2, 4, 2);
        pl->setSpacing(0);
        auto *name = new QLabel(heading, panel);
        name->setObjectName(QStringLiteral("lblName_%1%2").arg(n).arg(suffix));
        QFont bold = name->font();
        bold.setBold(true);
        name->setFont(bold);
        name->setWordWrap(true);
        name->setAlignment(suffix.isEmpty() ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter);
        auto *units = new QLabel(okei, panel);
        units->setObjectName(QStringLiteral("lblOKEI_%1%2").arg(n).arg(suffix));
        units->setWordWrap(true);
        pl->addWidget(name);
        pl->addWidget(units, 1);
        return panel;
    };
    layout->addWidget(headingPanel(QString(), s.heading, s.okei, 60));

    p.grid = buildGrid(p.sheet, QStringLiteral("DBGrid_%1").arg(n), s.grid, n, p.model);
    p.grid->setProperty("Tag", n);
    if (s.hasAppendix) {
        auto *splitter = new QSplitter(Qt::Vertical, p.sheet);
        splitter->setObjectName(QStringLiteral("cxSplitter_%1_Appendix").arg(n));
        splitter->setChildrenCollapsible(false);
        splitter->addWidget(p.grid);
        auto *block = new QWidget(splitter);
        auto *bl = new QVBoxLayout(block);
        bl->setContentsMargins(0, 0, 0, 0);
        bl->setSpacing(2);
        bl->addWidget(headingPanel(QStringLiteral("_Appendix"), s.appendixCaption, s.appendixOkei, 30));
        p.appendixGrid = buildGrid(block, QStringLiteral("DBGrid_%1_Appendix").arg(n), s.appendixGrid, n, p.appendixModel);
        bl->addWidget(p.appendixGrid, 1);
        splitter->addWidget(block);
        splitter->setSizes({300, 300});
        layout->addWidget(splitter, 1);
    } else {
        layout->addWidget(p.grid, 1);
    }
    if (s.footer) {
        auto *footer = new QLabel(*s.footer, p.sheet);
        footer->setObjectName(QStringLiteral("lblFOOTER_%1").arg(n));
        footer->setWordWrap(true);
        layout->addWidget(footer);
    }
    m_sectionTabs->insertTab(n - 1, p.sheet, s.name);
    m_pages[n] = p;
}

void MainWindow::buildGenericPages(int formId)
{
    {
        const QSignalBlocker block(m_sectionTabs);
        for (const GenericSection &s : loadGenericSections(dm().conn(), formId)) buildGenericPage(s);
        // Headings of the designed pages come from the same description.
        for (const auto &r : dm().conn().select(
                 QStringLiteral("SELECT ID_SECTION, NAME_SHORT, CAPTION FROM T_SECTION WHERE ID_FORM = :F AND ID_TYPE <> 2"),
                 {{QStringLiteral(":F"), formId}})) {
            const auto it = m_pages.find(r[0].toInt());
            if (it == m_pages.end()) continue;
            if (auto *label = it->second.sheet->findChild<QLabel *>(QStringLiteral("lblHeading_%1").arg(r[0].toInt())))
                label->setText(r[1].toString() + QStringLiteral(". ") + r[2].toString());
        }
        for (int i = 0; i < m_sectionTabs->count(); ++i)
            if (m_sectionTabs->widget(i)->property("Tag").toInt() != i + 1)
                throw db::Error(QStringLiteral("Описание формы: нет страницы раздела %1").arg(i + 1));
        if (m_sectionTabs->count() != report::SectionCount)
            throw db::Error(QStringLiteral("Описание формы: страниц %1 вместо %2").arg(m_sectionTabs->count()).arg(report::SectionCount));
        m_sectionTabs->setCurrentIndex(0);
    }
    bindCurrentPage();
}

int MainWindow::activeTag() const
{
    QWidget *w = m_sectionTabs->currentWidget();
    return w ? w->property("Tag").toInt() : 0;
}

QWidget *MainWindow::page(int tag) const
{
    const auto it = m_pages.find(tag);
    return it == m_pages.end() ? nullptr : it->second.sheet;
}

RadioGroup *MainWindow::radioGroup(int tag) const
{
    const auto it = m_pages.find(tag);
    return it == m_pages.end() ? nullptr : it->second.radio;
}

QTabWidget *MainWindow::subPages(int tag) const
{
    const auto it = m_pages.find(tag);
    return it == m_pages.end() ? nullptr : it->second.subPages;
}

SectionGrid *MainWindow::grid(int tag, bool appendix) const
{
    const auto it = m_pages.find(tag);
    if (it == m_pages.end()) return nullptr;
    return appendix ? it->second.appendixGrid : it->second.grid;
}

SectionModel *MainWindow::model(int tag, bool appendix) const
{
    const auto it = m_pages.find(tag);
    if (it == m_pages.end()) return nullptr;
    return appendix ? it->second.appendixModel : it->second.model;
}

// ------------------------------------------------------------------ binding

void MainWindow::setDataSourcesEnabled(bool enabled)
{
    const int tag = activeTag();
    for (auto &[t, p] : m_pages) {
        const bool on = enabled && t == tag;
        if (p.model) p.model->setDataSet(on ? &m_fixedRows : nullptr);
        if (p.appendixModel) p.appendixModel->setDataSet(on ? &m_appendixRows : nullptr);
    }
}

void MainWindow::bindCurrentPage()
{
    QWidget *active = m_sectionTabs->currentWidget();
    if (!active) return;
    const int tag = activeTag();
    active->setUpdatesEnabled(false);
    struct Show {
        QWidget *w;
        ~Show() { w->setUpdatesEnabled(true); }
    } show{active};

    const Institution *inst = m_session.current();
    const bool branch = inst && inst->id != inst->parentId;
    if (QWidget *founders = m_sectionTabs->widget(3)) founders->setEnabled(!branch);
    barItem(QStringLiteral("dxBarButtonMakeForMainInst"))->setVisible(branch);
    barItem(QStringLiteral("dxBarButtonLoadDataFil"))->setVisible(!branch);
    barItem(QStringLiteral("dxBarSubItem5"))->setVisible(!branch);

    setDataSourcesEnabled(false);
    m_fixedRows.close();
    m_appendixRows.close();

    const RadioGroup *radio = hasStudyFormChoice(tag) ? radioGroup(tag) : nullptr;
    const StudyFormChoice form = studyFormFor(tag, radio ? radio->itemIndex() : -1);
    StudyFormCode = form.code;
    m_infoLine->setText(m_sectionTabs->tabText(m_sectionTabs->currentIndex()) + form.suffix);
    m_infoLine->setStyleSheet(QStringLiteral("color: %1;").arg(colourName(form.colour)));

    if (!inst) throw db::Error(QStringLiteral("Не выбрана образовательная организация"));
    if (isGenericTag(tag))
        bindGenericSection(inst->id, FormID, StudyFormCode, tag);
    else
        bindDictionarySection(inst->id, FormID, StudyFormCode, tag);

    m_fixedRows.open(dm().conn(), fixedRowsSql(), fixedRowsParams(inst->id, FormID, StudyFormCode, tag));
    m_appendixRows.open(dm().conn(), fixedRowsSql(), fixedRowsParams(inst->id, FormID, StudyFormCode, tag));
    applyCellProtection(FormID, tag);
    applyFieldFormats(FormID, tag);
    setDataSourcesEnabled(true);
}

void MainWindow::bindGenericSection(long long inst, int form, int vo, int section)
{
    createFixedRows(dm().conn(), inst, form, vo, section);
    const RowRange range = sectionRowRange(dm().conn(), FormID, m_sectionTabs->currentIndex() + 1);
    m_fixedRows.setFilter(rowFilter([num = range.num](int row) { return row <= num; }));
    m_appendixRows.setFilter(rowFilter([first = range.numAppendix](int row) { return row >= first; }));
}

void MainWindow::bindDictionarySection(long long inst, int form, int vo, int section)
{
    m_dictionary->bindSection(inst, form, vo, section);
}

void MainWindow::applyCellProtection(int form, int section)
{
    const Institution *inst = m_session.current();
    const bool p1 = inst && inst->p1Protected();
    const auto cells = kv::protectedCells(dm().conn(), form, section, p1);
    if (SectionModel *m = model(section)) m->setProtectedCells(cells, p1);
    if (SectionModel *m = model(section, true)) m->setProtectedCells(cells, p1);
}

void MainWindow::applyFieldFormats(int form, int section)
{
    const int tag = activeTag();
    DataSet &free = dm().freeRows;
    auto set = [&free](std::initializer_list<int> columns, const QString &f) {
        for (int k : columns) free.setFormat(QStringLiteral("GR%1").arg(k), {f, f});
    };
    const QString whole = QStringLiteral("0");
    if (tag == 6) {
        set({6, 12, 14, 16, 17, 18, 19}, whole);
        set({20, 21, 22, 23}, QStringLiteral("0.00"));
    } else if (tag == 12) {
        set({6, 12, 13, 14, 15, 16, 17, 18, 20, 21, 22, 23}, whole);
        set({19}, QStringLiteral("0.00"));
    } else if (tag == 38) {
        const bool groups = subPages(38) && subPages(38)->currentIndex() == 0;
        set({3, 4, 5, 6, 7, 8, 9, 10}, groups ? QStringLiteral("0.0") : whole);
    } else {
        // GR10 goes back to its plain format too, so the tenths of section 4.1 never leak
        // into the free rows of another section.
        set({3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}, whole);
    }
    applyDefaultFormats(m_fixedRows, false);
    applyDefaultFormats(m_appendixRows, true);
    applyDescriptionFormats(dm().conn(), m_fixedRows, form, section, false);
    applyDescriptionFormats(dm().conn(), m_appendixRows, form, section, true);
}

// ------------------------------------------------------------------ posting

void MainWindow::commitEditors()
{
    const auto it = m_pages.find(activeTag());
    if (it == m_pages.end()) return;
    if (it->second.grid) it->second.grid->commitEditor();
    if (it->second.appendixGrid) it->second.appendixGrid->commitEditor();
    if (it->second.subPages)
        for (SectionGrid *g : it->second.subPages->findChildren<SectionGrid *>()) g->commitEditor();
}

void MainWindow::postPendingEdit()
{
    const int tag = activeTag();
    if (tag <= 0 || tag > report::SectionCount) return;
    commitEditors();
    if (tag == 4) {
        dm().founders.post();
        return;
    }
    if (isGenericTag(tag)) {
        m_fixedRows.post();
        m_appendixRows.post();
        return;
    }
    const DesignedPage *d = designedPage(tag);
    const QTabWidget *pc = subPages(tag);
    if (!d || !pc) return;
    const int index = pc->currentIndex();
    if (index >= 0 && index < d->totalsSubPage) {
        dm().freeRows.post();
        recomputeTotals();
    } else if (index == d->totalsSubPage) {
        m_fixedRows.post();
        if (totalsHaveAppendix(tag)) m_appendixRows.post();
    }
}

void MainWindow::recomputeTotals()
{
    const Institution *inst = m_session.current();
    if (!inst) throw db::Error(QStringLiteral("Не выбрана образовательная организация"));
    kv::recomputeTotalRows(dm().conn(), inst->id, FormID, StudyFormCode);
}

// ------------------------------------------------------------------ life cycle

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        guarded([this] { onFirstShow(); });
    }
}

void MainWindow::onFirstShow()
{
    decimal::setSeparator(QLatin1Char(','));
    setWindowTitle(report::WindowCaption);
    ReportTitle = report::ReportTitle;
    FormID = report::FormID;
    CodeTemplateValue = report::CodeTemplateValue;
    m_protocol->hide();
    reconnect();
    buildGenericPages(FormID);
    checkForUpdate(0);
}

void MainWindow::reconnect()
{
    try {
        setDataSourcesEnabled(false);
        m_fixedRows.close();
        m_appendixRows.close();
        m_session.activate();
        TypeDB = uint8_t(m_session.typeDb());
        m_dictionary->openFounders();
        fillChooser();
    } catch (const db::Error &e) {
        message(QStringLiteral("Ошибка"), ConnectionErrorPrefix + e.message(), MsgIcon::Warning);
    } catch (const std::exception &e) {
        message(QStringLiteral("Ошибка"), ConnectionErrorPrefix + QString::fromUtf8(e.what()), MsgIcon::Warning);
    }
}

void MainWindow::fillChooser() { m_chooser->setInstitutions(m_session.institutions(), m_session.currentIndex()); }

void MainWindow::checkForUpdate(int sender)
{
    // Before an output file (2) a newer version closes the update gate; at start (0) the check
    // stays silent; on demand (1) it is not available in this version.
    if (sender == 2) {
        if (m_newerVersionExists && m_newerVersionExists()) m_updateAllowed = false;
        return;
    }
    if (sender != 0) commandNotAvailable(QStringLiteral("Обновление"));
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // A pending edit that cannot be saved keeps the window open, so nothing typed is lost.
    if (!guarded([this] { postPendingEdit(); })) {
        event->ignore();
        return;
    }
    finishClosing();
    QMainWindow::closeEvent(event);
}

void MainWindow::finishClosing()
{
    setDataSourcesEnabled(false);
    m_session.dm().disconnect();
}

}  // namespace kv
