#include "mainwindow/MainWindow.h"

#include "checks/ControlRun.h"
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
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace kv {

MainWindow *frmData = nullptr;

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
      T_Data(QStringLiteral("T_DATA"), report::DataKeyFields),
      T_Data_Appendix(QStringLiteral("T_DATA"), report::DataKeyFields)
{
    frmData = this;
    setAttribute(Qt::WA_DeleteOnClose);
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(8);
    setFont(f);
    T_Data.setCalculatedFields(fixedRowLookupFields());
    T_Data_Appendix.setCalculatedFields(fixedRowLookupFields());

    buildCommandBar();

    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    PanelChooseInst = new QFrame(central);
    PanelChooseInst->setObjectName(QStringLiteral("PanelChooseInst"));
    PanelChooseInst->setFixedHeight(41);
    auto *chooseLayout = new QHBoxLayout(PanelChooseInst);
    chooseLayout->addWidget(new QLabel(QStringLiteral("Выбрать для заполнения"), PanelChooseInst));
    List_Inst = new InstitutionChooser(PanelChooseInst);
    List_Inst->setObjectName(QStringLiteral("List_Inst"));
    chooseLayout->addWidget(List_Inst, 1);
    connect(List_Inst, &InstitutionChooser::closedUp, this, [this](int index) { guarded([&] { List_InstCloseUp(index); }); });
    connect(List_Inst, &InstitutionChooser::entered, this, [this] { guarded([this] { List_InstEnter(); }); });
    layout->addWidget(PanelChooseInst);

    PanelInfo = new QLabel(central);
    PanelInfo->setObjectName(QStringLiteral("PanelInfo"));
    PanelInfo->setFixedHeight(34);
    PanelInfo->setAlignment(Qt::AlignCenter);
    QFont bold = PanelInfo->font();
    bold.setBold(true);
    PanelInfo->setFont(bold);
    layout->addWidget(PanelInfo);

    cxSplitter7 = new QSplitter(Qt::Vertical, central);
    cxSplitter7->setObjectName(QStringLiteral("cxSplitter7"));
    cxPageControl1 = new QTabWidget(cxSplitter7);
    cxPageControl1->setObjectName(QStringLiteral("cxPageControl1"));
    Panel_ReportVerification = new ProtocolPanel(cxSplitter7);
    cxSplitter7->addWidget(cxPageControl1);
    cxSplitter7->addWidget(Panel_ReportVerification);
    cxSplitter7->setStretchFactor(0, 1);
    layout->addWidget(cxSplitter7, 1);
    setCentralWidget(central);

    buildDesignedPages();
    connect(cxPageControl1, &QTabWidget::currentChanged, this, [this] { guarded([this] { cxPageControl1Change(); }); });
    FormCreate();
}

MainWindow::~MainWindow()
{
    if (frmData == this) frmData = nullptr;
}

void MainWindow::FormCreate()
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
        dxBarManager1->addAction(action);
    m_items[name] = action;
    return action;
}

QToolButton *MainWindow::addSubItem(const QString &name, const QString &caption, QMenu *&menu)
{
    menu = new QMenu(caption, this);
    auto *button = new QToolButton(dxBarManager1);
    button->setText(caption);
    button->setToolTip(caption);
    button->setMenu(menu);
    button->setPopupMode(QToolButton::InstantPopup);
    QAction *holder = dxBarManager1->addWidget(button);
    holder->setObjectName(name);
    holder->setText(caption);
    m_items[name] = holder;
    return button;
}

void MainWindow::buildCommandBar()
{
    dxBarManager1 = addToolBar(QStringLiteral("dxBarManager1"));
    dxBarManager1->setObjectName(QStringLiteral("dxBarManager1"));
    dxBarManager1->setMovable(false);
    dxBarManager1->setFloatable(false);
    dxBarManager1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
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
    auto output = [this](QAction *a, int tag) {
        connect(a, &QAction::triggered, this, [this, tag] { guarded([this, tag] { OperationINOUT(tag); }); });
    };

    QMenu *menu = nullptr;
    handler(addItem(nullptr, QStringLiteral("dxBarButtonInfo"), QStringLiteral("Реквизиты")), &MainWindow::dxBarButtonInfoClick);

    addSubItem(QStringLiteral("dxBarSubItem5"), QStringLiteral("Выходной файл"), menu);
    output(addItem(menu, QStringLiteral("dxBarButtonMakeXML"), QStringLiteral("Сформировать выходной файл")), 2);
    output(addItem(menu, QStringLiteral("dxBarButtonMakeXMLAndSend"),
                   QStringLiteral("Сформировать копию выходного файла и отправить на сервер"), false),
           3);

    addSubItem(QStringLiteral("dxBarSubItem1"), QStringLiteral("Сервис"), menu);
    output(addItem(menu, QStringLiteral("dxBarButtonMakeForMainInst"), QStringLiteral("Сформировать данные для головной ОО")), 1);
    command(addItem(menu, QStringLiteral("dxBarButtonLoadDataFil"), QStringLiteral("Загрузить данные филиала")));
    menu->addSeparator();
    output(addItem(menu, QStringLiteral("dxBarButton_MakeBackup"), QStringLiteral("Создать резервную копию БД")), 4);
    command(addItem(menu, QStringLiteral("dxBarButtonLoadFromBackup"), QStringLiteral("Восстановить резервную копию БД")));

    addSubItem(QStringLiteral("dxBarSubItem2"), QStringLiteral("Печатные формы"), menu);
    command(addItem(menu, QStringLiteral("dxBarButtonReport"), QStringLiteral("Отчет Кварнет + контрольный лист")));
    command(addItem(menu, QStringLiteral("dxBarButton3"), QStringLiteral("Показатели самообследования "), false));

    addSubItem(QStringLiteral("dxBarSubItem3"), QStringLiteral("Контроль"), menu);
    handler(addItem(menu, QStringLiteral("dxBarButtonControl"), QStringLiteral("Протокол контроля")), &MainWindow::dxBarButtonControlClick);
    command(addItem(menu, QStringLiteral("dxBarLargeButton6"), QStringLiteral("\"Нежесткий\" контроль")));

    addSubItem(QStringLiteral("dxBarSubItem4"), QStringLiteral("Справка"), menu);
    handler(addItem(menu, QStringLiteral("dxBarButtonHelp"), QStringLiteral("Содержание")), &MainWindow::dxBarButtonHelpClick);
    handler(addItem(menu, QStringLiteral("dxBarLargeButton5"), QStringLiteral("Список изменений"), false),
            &MainWindow::dxBarLargeButton5Click);
    handler(addItem(menu, QStringLiteral("dxBarButtonAbout"), QStringLiteral("О Программе")), &MainWindow::dxBarButtonAboutClick);

    QAction *update = addItem(nullptr, QStringLiteral("dxBarButtonCheckUpdate"), QStringLiteral("Обновление"));
    connect(update, &QAction::triggered, this, [this] { runCommand([this] { CheckUpdate(1); }, false); });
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
        if (post) CheckBrowse();
        command();
    });
}

void MainWindow::commandNotAvailable(const QString &caption)
{
    throw db::Error(QStringLiteral("Команда \"%1\" недоступна в этой версии программы.").arg(caption));
}

void MainWindow::dxBarButtonInfoClick()
{
    auto *info = new DetailsWindow(dm(), [this] {
        DbActivate();
        cxPageControl1Change();
    });
    info->exec();
}

void MainWindow::dxBarButtonHelpClick()
{
    // A desktop without a viewer of HTML help gets the same guide as a web page.
    if (!openPath(dm().beside(files::HelpFile))) openPath(dm().beside(files::HelpPage));
}

void MainWindow::dxBarButtonAboutClick() { (new AboutBox(dm().settings()))->exec(); }

void MainWindow::dxBarLargeButton5Click() { (new ChangeListWindow())->exec(); }

void MainWindow::OperationINOUT(int tag)
{
    CheckBrowse();
    if (tag != 4)  // the output files and their checks are not part of this version
        commandNotAvailable(tag == 1 ? QStringLiteral("Сформировать данные для головной ОО")
                                     : QStringLiteral("Сформировать выходной файл"));
    OutputMode = uint8_t(tag);
    auto *chooser = new FolderChooser(dm());
    chooser->exec();
}

void MainWindow::dxBarButtonControlClick()
{
    const Institution *inst = m_session.current();
    if (!inst) throw db::Error(QStringLiteral("Не выбрана образовательная организация"));
    const auto result = checks::ControlRun(dm().conn(), inst->id, FormID, inst->parentId);
    if (result == checks::ControlRunResult::NoData) {
        message(checks::NoDataCaption, checks::NoDataMessage, MsgIcon::Warning);
        return;
    }
    Report_Err(true);
}

void MainWindow::Report_Err(bool show)
{
    if (!show) return;
    const Institution *inst = m_session.current();
    if (!inst) return;
    Panel_ReportVerification->showProtocol(dm().conn(), inst->id, FormID);
}

void MainWindow::List_InstEnter()
{
    m_session.reloadInstitutions();
    fillChooser();
}

void MainWindow::List_InstCloseUp(int index)
{
    m_session.setCurrentIndex(index);
    cxPageControl1Change();
}

QWidget *MainWindow::protocolPanel() const { return Panel_ReportVerification; }

void MainWindow::wheelEvent(QWheelEvent *event)
{
    Panel_ReportVerification->scrollPreview(event->angleDelta().y());
    QMainWindow::wheelEvent(event);
}

// ------------------------------------------------------------------ pages

void MainWindow::buildDesignedPages()
{
    const QSignalBlocker block(cxPageControl1);
    if (!m_dictionary) m_dictionary = new DictionaryPages(*this);
    for (const DesignedPage &d : designedPages()) {
        Page p;
        p.sheet = new QWidget(cxPageControl1);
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
            connect(p.radio, &RadioGroup::clicked, this, [this] { guarded([this] { cxPageControl1Change(); }); });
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
            connect(p.subPages, &QTabWidget::currentChanged, this, [this] { guarded([this] { cxPageControl1Change(); }); });
        layout->addWidget(p.subPages, 1);
        m_dictionary->build(d.tag, p.subPages);
        cxPageControl1->addTab(p.sheet, d.caption);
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
    connect(view, &SectionGrid::leftGrid, this, [this] { guarded([this] { CheckBrowse(); }); });
    return view;
}

void MainWindow::buildGenericPage(const GenericSection &s)
{
    const int n = s.id;
    Page p;
    p.sheet = new QWidget(cxPageControl1);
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
        connect(p.radio, &RadioGroup::clicked, this, [this] { guarded([this] { cxPageControl1Change(); }); });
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
    cxPageControl1->insertTab(n - 1, p.sheet, s.name);
    m_pages[n] = p;
}

void MainWindow::DataGrid(int formId)
{
    {
        const QSignalBlocker block(cxPageControl1);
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
        for (int i = 0; i < cxPageControl1->count(); ++i)
            if (cxPageControl1->widget(i)->property("Tag").toInt() != i + 1)
                throw db::Error(QStringLiteral("Описание формы: нет страницы раздела %1").arg(i + 1));
        if (cxPageControl1->count() != report::SectionCount)
            throw db::Error(QStringLiteral("Описание формы: страниц %1 вместо %2").arg(cxPageControl1->count()).arg(report::SectionCount));
        cxPageControl1->setCurrentIndex(0);
    }
    cxPageControl1Change();
}

int MainWindow::activeTag() const
{
    QWidget *w = cxPageControl1->currentWidget();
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
        if (p.model) p.model->setDataSet(on ? &T_Data : nullptr);
        if (p.appendixModel) p.appendixModel->setDataSet(on ? &T_Data_Appendix : nullptr);
    }
}

void MainWindow::cxPageControl1Change()
{
    QWidget *active = cxPageControl1->currentWidget();
    if (!active) return;
    const int tag = activeTag();
    active->setUpdatesEnabled(false);
    struct Show {
        QWidget *w;
        ~Show() { w->setUpdatesEnabled(true); }
    } show{active};

    const Institution *inst = m_session.current();
    const bool branch = inst && inst->id != inst->parentId;
    if (QWidget *founders = cxPageControl1->widget(3)) founders->setEnabled(!branch);
    barItem(QStringLiteral("dxBarButtonMakeForMainInst"))->setVisible(branch);
    barItem(QStringLiteral("dxBarButtonLoadDataFil"))->setVisible(!branch);
    barItem(QStringLiteral("dxBarSubItem5"))->setVisible(!branch);

    setDataSourcesEnabled(false);
    T_Data.close();
    T_Data_Appendix.close();

    const RadioGroup *radio = hasStudyFormChoice(tag) ? radioGroup(tag) : nullptr;
    const StudyFormChoice form = studyFormFor(tag, radio ? radio->itemIndex() : -1);
    StudyFormCode = form.code;
    PanelInfo->setText(cxPageControl1->tabText(cxPageControl1->currentIndex()) + form.suffix);
    PanelInfo->setStyleSheet(QStringLiteral("color: %1;").arg(colourName(form.colour)));

    if (!inst) throw db::Error(QStringLiteral("Не выбрана образовательная организация"));
    if (isGenericTag(tag))
        grdData(inst->id, FormID, StudyFormCode, tag);
    else
        grdData_Dic(inst->id, FormID, StudyFormCode, tag);

    T_Data.open(dm().conn(), fixedRowsSql(), fixedRowsParams(inst->id, FormID, StudyFormCode, tag));
    T_Data_Appendix.open(dm().conn(), fixedRowsSql(), fixedRowsParams(inst->id, FormID, StudyFormCode, tag));
    Cell_ReadOnly(FormID, tag);
    FieldFormat(FormID, tag);
    setDataSourcesEnabled(true);
}

void MainWindow::grdData(long long inst, int form, int vo, int section)
{
    Add_Record(dm().conn(), inst, form, vo, section);
    const RowRange range = sectionRowRange(dm().conn(), FormID, cxPageControl1->currentIndex() + 1);
    T_Data.setFilter(rowFilter([num = range.num](int row) { return row <= num; }));
    T_Data_Appendix.setFilter(rowFilter([first = range.numAppendix](int row) { return row >= first; }));
}

void MainWindow::grdData_Dic(long long inst, int form, int vo, int section)
{
    m_dictionary->grdData_Dic(inst, form, vo, section);
}

void MainWindow::Cell_ReadOnly(int form, int section)
{
    const Institution *inst = m_session.current();
    const bool p1 = inst && inst->p1Protected();
    const auto cells = kv::Cell_ReadOnly(dm().conn(), form, section, p1);
    if (SectionModel *m = model(section)) m->setProtectedCells(cells, p1);
    if (SectionModel *m = model(section, true)) m->setProtectedCells(cells, p1);
}

void MainWindow::FieldFormat(int form, int section)
{
    const int tag = activeTag();
    DataSet &free = dm().T_Data_R;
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
    applyDefaultFormats(T_Data, false);
    applyDefaultFormats(T_Data_Appendix, true);
    applyDescriptionFormats(dm().conn(), T_Data, form, section, false);
    applyDescriptionFormats(dm().conn(), T_Data_Appendix, form, section, true);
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

void MainWindow::CheckBrowse()
{
    const int tag = activeTag();
    if (tag <= 0 || tag > report::SectionCount) return;
    commitEditors();
    if (tag == 4) {
        dm().T_LIST_UCH.post();
        return;
    }
    if (isGenericTag(tag)) {
        T_Data.post();
        T_Data_Appendix.post();
        return;
    }
    const DesignedPage *d = designedPage(tag);
    const QTabWidget *pc = subPages(tag);
    if (!d || !pc) return;
    const int index = pc->currentIndex();
    if (index >= 0 && index < d->totalsSubPage) {
        dm().T_Data_R.post();
        UpdateDataR();
    } else if (index == d->totalsSubPage) {
        T_Data.post();
        if (totalsHaveAppendix(tag)) T_Data_Appendix.post();
    }
}

void MainWindow::UpdateDataR()
{
    const Institution *inst = m_session.current();
    if (!inst) throw db::Error(QStringLiteral("Не выбрана образовательная организация"));
    kv::UpdateDataR(dm().conn(), inst->id, FormID, StudyFormCode);
}

// ------------------------------------------------------------------ life cycle

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        guarded([this] { FormShow(); });
    }
}

void MainWindow::FormShow()
{
    decimal::setSeparator(QLatin1Char(','));
    setWindowTitle(report::WindowCaption);
    ReportTitle = report::ReportTitle;
    FormID = report::FormID;
    CodeTemplateValue = report::CodeTemplateValue;
    Panel_ReportVerification->hide();
    DbActivate();
    DataGrid(FormID);
    CheckUpdate(0);
}

void MainWindow::DbActivate()
{
    try {
        setDataSourcesEnabled(false);
        T_Data.close();
        T_Data_Appendix.close();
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

void MainWindow::fillChooser() { List_Inst->setInstitutions(m_session.institutions(), m_session.currentIndex()); }

void MainWindow::CheckUpdate(int sender)
{
    // At start the check stays silent; on demand it is not available in this version.
    if (sender != 0) commandNotAvailable(QStringLiteral("Обновление"));
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // A pending edit that cannot be saved keeps the window open, so nothing typed is lost.
    if (!guarded([this] { CheckBrowse(); })) {
        event->ignore();
        return;
    }
    FormClose();
    QMainWindow::closeEvent(event);
}

void MainWindow::FormClose()
{
    setDataSourcesEnabled(false);
    m_session.dm().disconnect();
    if (frmAddFil) {
        frmAddFil->hide();
        frmAddFil->close();
    }
}

}  // namespace kv
