#include "dialogs/AddBranchDialog.h"

#include "startup/DataModule.h"
#include "platform/Dialogs.h"
#include "workspace/BranchRegistration.h"
#include "mainwindow/MainWindow.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

namespace kv {

AddBranchDialog *frmAddFil = nullptr;

AddBranchDialog::AddBranchDialog(DataModule &dm, QWidget *parent) : QWidget(parent), m_dm(dm)
{
    frmAddFil = this;
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(384, 187);

    cxLabel1 = new QLabel(QStringLiteral("Введите наименование филиала"), this);
    cxLabel1->setObjectName(QStringLiteral("cxLabel1"));
    cxLabel1->setAlignment(Qt::AlignCenter);
    cxLabel1->setFrameShape(QFrame::HLine);
    cxLabel1->setGeometry(18, 18, 345, 17);

    cxMemoNameFil = new QPlainTextEdit(this);
    cxMemoNameFil->setObjectName(QStringLiteral("cxMemoNameFil"));
    cxMemoNameFil->setGeometry(18, 48, 345, 55);
    cxMemoNameFil->installEventFilter(this);

    btnSave = new QPushButton(QStringLiteral("Сохранить"), this);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnSave->setGeometry(18, 118, 167, 31);
    connect(btnSave, &QPushButton::clicked, this, [this] { guarded([this] { btnSaveClick(); }); });

    btnClose = new QPushButton(QStringLiteral("Отмена"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setGeometry(196, 118, 167, 31);
    connect(btnClose, &QPushButton::clicked, this, [this] { btnCloseClick(); });

    FormCreate();
}

AddBranchDialog::~AddBranchDialog()
{
    if (frmAddFil == this) frmAddFil = nullptr;
}

void AddBranchDialog::FormCreate() { setWindowTitle(QStringLiteral("Форма № Кварнет (за 2014 год)")); }

bool AddBranchDialog::eventFilter(QObject *watched, QEvent *event)
{
    // Enter makes no line break in the name.
    if (watched == cxMemoNameFil && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) return true;
    }
    return QWidget::eventFilter(watched, event);
}

void AddBranchDialog::btnSaveClick()
{
    if (m_saved) return;
    const QString name = cxMemoNameFil->toPlainText();
    if (isBlankBranchName(name)) {
        message(QStringLiteral("Ошибка"),
                QStringLiteral("Не введено наименование филиала.\r\nВведите полное наименование филиала."),
                MsgIcon::Error);
        return;
    }
    registerBranch(m_dm.conn(), name);
    // The branch is stored once: the window keeps standing behind the main window, but
    // it cannot save again.
    m_saved = true;
    btnSave->setEnabled(false);
    cxMemoNameFil->setReadOnly(true);
    auto *main = new MainWindow(m_dm);
    main->show();
}

void AddBranchDialog::btnCloseClick() { close(); }

}  // namespace kv
