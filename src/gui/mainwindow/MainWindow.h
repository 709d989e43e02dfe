#pragma once
// The main window: command bar, organisation chooser, information line, one page per
// section and the control-protocol panel.

#include "model/DataSet.h"
#include "model/FormDescription.h"
#include "workspace/Session.h"

#include <QMainWindow>

#include <functional>
#include <map>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QSplitter;
class QTabWidget;
class QToolBar;
class QToolButton;

namespace kv {

class DictionaryPages;
class InstitutionChooser;
class ProtocolPanel;
class RadioGroup;
class SectionGrid;
class SectionModel;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(DataModule &dm, QWidget *parent = nullptr);
    ~MainWindow() override;

    // Reconnects the database and reloads the lookups; shows its own message on failure.
    void DbActivate();
    // Builds the pages of the generic sections and binds the first page.
    void DataGrid(int formId);
    // Binds the visible page to the current organisation.
    void cxPageControl1Change();
    // Posts the pending edit of the visible page (and recomputes totals after free rows).
    void CheckBrowse();
    void UpdateDataR();

    Session &session() { return m_session; }
    DataModule &dm() { return m_session.dm(); }
    QAction *barItem(const QString &name) const;  // command-bar item by designer name
    QTabWidget *pageControl() const { return cxPageControl1; }
    QLabel *infoPanel() const { return PanelInfo; }
    QWidget *protocolPanel() const;
    InstitutionChooser *chooser() const { return List_Inst; }
    ProtocolPanel *protocol() const { return Panel_ReportVerification; }
    DataSet &dataMain() { return T_Data; }
    DataSet &dataAppendix() { return T_Data_Appendix; }

    int activeTag() const;
    QWidget *page(int tag) const;
    RadioGroup *radioGroup(int tag) const;
    QTabWidget *subPages(int tag) const;  // the sub-page control of a designed page
    SectionGrid *grid(int tag, bool appendix = false) const;
    SectionModel *model(int tag, bool appendix = false) const;
    // The designed pages of the dictionary sections: their grids and commands.
    DictionaryPages &dictionaryPages() const { return *m_dictionary; }

    // Runs a command of the bar: posts the pending edit first unless told not to.
    void runCommand(const std::function<void()> &command, bool post = true);

    // Commands of the bar.
    void dxBarButtonInfoClick();
    void dxBarButtonHelpClick();
    void dxBarButtonAboutClick();
    void dxBarLargeButton5Click();
    void dxBarButtonControlClick();
    void OperationINOUT(int tag);
    // Shows the protocol of the current organisation, or says there are no findings.
    void Report_Err(bool show);
    // The chooser got the focus: the organisation list is read again.
    void List_InstEnter();
    void List_InstCloseUp(int index);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    struct Page {
        QWidget *sheet = nullptr;
        RadioGroup *radio = nullptr;
        QTabWidget *subPages = nullptr;
        SectionGrid *grid = nullptr;
        SectionModel *model = nullptr;
        SectionGrid *appendixGrid = nullptr;
        SectionModel *appendixModel = nullptr;
    };

    void FormCreate();
    void FormShow();
    void FormClose();
    void CheckUpdate(int sender);
    void buildCommandBar();
    void buildDesignedPages();
    void buildGenericPage(const GenericSection &section);
    SectionGrid *buildGrid(QWidget *parent, const QString &name, const GridDescription &grid, int tag, SectionModel *&model);
    void fillChooser();
    void grdData(long long inst, int form, int vo, int section);
    void grdData_Dic(long long inst, int form, int vo, int section);
    void Cell_ReadOnly(int form, int section);
    void FieldFormat(int form, int section);
    void setDataSourcesEnabled(bool enabled);
    void commitEditors();
    QAction *addItem(QMenu *menu, const QString &name, const QString &caption, bool visible = true);
    QToolButton *addSubItem(const QString &name, const QString &caption, QMenu *&menu);
    void commandNotAvailable(const QString &caption);

    Session m_session;
    bool m_shown = false;
    std::map<QString, QAction *> m_items;
    std::map<int, Page> m_pages;
    DataSet T_Data;
    DataSet T_Data_Appendix;
    DictionaryPages *m_dictionary = nullptr;

    QToolBar *dxBarManager1 = nullptr;
    QFrame *PanelChooseInst = nullptr;
    InstitutionChooser *List_Inst = nullptr;
    QLabel *PanelInfo = nullptr;
    QSplitter *cxSplitter7 = nullptr;
    QTabWidget *cxPageControl1 = nullptr;
    ProtocolPanel *Panel_ReportVerification = nullptr;
};

extern MainWindow *frmData;

}  // namespace kv
