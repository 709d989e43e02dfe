#pragma once
// The main window: command bar, organisation chooser, information line, one page per
// section and the control-protocol panel.

#include "workspace/Session.h"

#include <QMainWindow>

#include <map>

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QMenu;
class QSplitter;
class QTabWidget;
class QToolBar;
class QToolButton;

namespace kv {

class TfrmData : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmData(DataModule &dm, QWidget *parent = nullptr);
    ~TfrmData() override;

    // Reconnects the database and reloads the lookups; shows its own message on failure.
    void DbActivate();

    Session &session() { return m_session; }
    QAction *barItem(const QString &name) const;  // command-bar item by designer name
    QTabWidget *pageControl() const { return cxPageControl1; }
    QLabel *infoPanel() const { return PanelInfo; }
    QWidget *protocolPanel() const { return Panel_ReportVerification; }
    QComboBox *chooser() const { return List_Inst; }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void FormCreate();
    void FormShow();
    void FormClose();
    void CheckUpdate(int sender);
    void buildCommandBar();
    void fillChooser();
    QAction *addItem(QMenu *menu, const QString &name, const QString &caption, bool visible = true);
    QToolButton *addSubItem(const QString &name, const QString &caption, QMenu *&menu);

    Session m_session;
    bool m_shown = false;
    std::map<QString, QAction *> m_items;

    QToolBar *dxBarManager1 = nullptr;
    QFrame *PanelChooseInst = nullptr;
    QComboBox *List_Inst = nullptr;
    QLabel *PanelInfo = nullptr;
    QSplitter *cxSplitter7 = nullptr;
    QTabWidget *cxPageControl1 = nullptr;
    QWidget *Panel_ReportVerification = nullptr;
};

extern TfrmData *frmData;

}  // namespace kv
