/*
 * Lets the user pick a folder and hands it to a writer that the caller supplies. Each of the three
 * factory functions pairs a write callback with a kind of output and with the notice shown on
 * success. A writer built without a callback throws Failure when used. The dialog shows a tree of
 * folders only. On its first show it creates, if needed, a default folder beside the program
 * directory and selects it. OK runs the writer under guarded, then shows its notice and opens the
 * folder in the shell. While the model loads in the background, the tree keeps scrolling to the
 * selection until the user clicks, types or scrolls.
 */
#include "gui/dialogs/FolderChooser.h"

#include "model/Files.h"
#include "gui/platform/Dialogs.h"
#include "platform/SystemErrors.h"
#include "gui/platform/Shell.h"

#include <QDir>
#include <QEvent>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QTreeView>
#include <QVBoxLayout>

#include <cerrno>

namespace kv {


// The notice adds ".zip" to the name the callback returns, followed by the folder.
FolderWriter branchFileWriter(std::function<QString(const QString &folder)> write)
{
    return {OutputKind::BranchFile, [write = std::move(write)](const QString &folder) -> std::optional<Notice> {
                if (!write)
                    throw Failure(QStringLiteral(
                        "Формирование данных для головной образовательной организации недоступно в этой версии программы."));
                const QString name = write(folder);
                return Notice{QStringLiteral("Сообщение"),
                              QStringLiteral("Данные для головной образовательной организации сформированы.\r\nПроверьте наличие файла ") +
                                  name + QStringLiteral(".zip в папке\r\n") + folder,
                              MsgIcon::Information};
            }};
}

FolderWriter ministryFileWriter(std::function<QString(const QString &folder)> write)
{
    return {OutputKind::MinistryFile, [write = std::move(write)](const QString &folder) -> std::optional<Notice> {
                if (!write) throw Failure(QStringLiteral("Формирование выходного файла недоступно в этой версии программы."));
                const QString name = write(folder);
                const QString rn = QStringLiteral("\r\n");
                return Notice{QStringLiteral("Сообщение"),
                              QStringLiteral("Данные для Минвелтор России сформированы.\r\nПроверьте наличие файла ") + name +
                                  QStringLiteral(".zip в папке") + rn + folder + rn +
                                  QStringLiteral("Важно! Отсутствие ошибок в протоколе контроля,") + rn +
                                  QStringLiteral("в т.ч. \"нежесткого\" контроля не гарантирует") + rn +
                                  QStringLiteral("полную корректность и достоверность данных") + rn +
                                  QStringLiteral("сформированного отчета!"),
                              MsgIcon::Information};
            }};
}

// This callback returns a bool. On false the writer yields no notice, so no message appears and
// the folder is not opened.
FolderWriter backupWriter(std::function<bool(const QString &folder)> write)
{
    return {OutputKind::Backup, [write = std::move(write)](const QString &folder) -> std::optional<Notice> {
                if (!write) throw Failure(QStringLiteral("Создание резервной копии БД недоступно в этой версии программы."));
                if (!write(folder)) return std::nullopt;
                return Notice{QStringLiteral("Сообщение"),
                              QStringLiteral("Копия БД Кварнет сформирована.\r\nПроверьте наличие файла kvarnetdb.zip в папке\r\n") +
                                  folder,
                              MsgIcon::Information};
            }};
}

FolderChooser::FolderChooser(const QString &programDir, FolderWriter writer, Dialogs &dialogs, Shell &shell, QWidget *parent)
    : QDialog(parent), m_programDir(programDir), m_writer(std::move(writer)), m_dialogs(dialogs), m_shell(shell)
{
    setObjectName(QStringLiteral("frmShellTView"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Выбор папки"));
    resize(336, 361);
    if (const QScreen *s = screen()) move(s->availableGeometry().center() - rect().center());

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Folders only, from the computer's drives down.
    m_model = new QFileSystemModel(this);
    // AllDirs without Files lists folders only, Drives adds the roots, and NoDotAndDotDot hides
    // "." and "..".
    m_model->setFilter(QDir::AllDirs | QDir::Drives | QDir::NoDotAndDotDot);
    m_model->setReadOnly(true);
    // An empty root path makes the model start from the top of the file system, with the drives.
    m_model->setRootPath(QString());

    m_tree = new QTreeView(this);
    m_tree->setObjectName(QStringLiteral("cxShellTreeView1"));
    m_tree->setModel(m_model);
    // Only the name column stays visible.
    for (int c = 1; c < m_model->columnCount(); ++c) m_tree->hideColumn(c);
    m_tree->setHeaderHidden(true);
    m_tree->setContextMenuPolicy(Qt::NoContextMenu);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_tree->header()->setStretchLastSection(false);
    m_tree->setToolTip(QString());
    // The selected folder opens by itself.
    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) {
                // Expanding the current folder makes the model load its subfolders.
                if (current.isValid()) m_tree->expand(current);
            });
    // Folders are read and sorted in the background: the selected folder is kept in view
    // until the user moves in the tree.
    const auto follow = [this] {
        if (m_follow && m_tree->currentIndex().isValid()) m_tree->scrollTo(m_tree->currentIndex());
    };
    // The connection is queued, so the scroll runs after the view has taken in the inserted rows
    // or the new layout.
    connect(m_model, &QAbstractItemModel::rowsInserted, this, follow, Qt::QueuedConnection);
    connect(m_model, &QAbstractItemModel::layoutChanged, this, follow, Qt::QueuedConnection);
    // Mouse events arrive at the viewport and key presses at the tree itself, so both are watched.
    m_tree->viewport()->installEventFilter(this);
    m_tree->installEventFilter(this);
    layout->addWidget(m_tree, 1);

    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    auto *buttons = new QHBoxLayout(panel);
    buttons->addStretch(1);
    m_okButton = new QPushButton(QStringLiteral("OK"), panel);
    m_okButton->setObjectName(QStringLiteral("btnOK"));
    m_okButton->setDefault(true);
    m_closeButton = new QPushButton(QStringLiteral("Отмена"), panel);
    m_closeButton->setObjectName(QStringLiteral("btnClose"));
    buttons->addWidget(m_okButton);
    buttons->addWidget(m_closeButton);
    layout->addWidget(panel);

    // The window closes after OK whatever the writer did, also when it failed.
    connect(m_okButton, &QPushButton::clicked, this, [this] {
        guarded(m_dialogs, [this] { writeIntoSelectedFolder(); });
        close();
    });
    connect(m_closeButton, &QPushButton::clicked, this, [this] { onCloseClicked(); });
}

FolderChooser::~FolderChooser() = default;

// MinistryFileAndUpload has no default folder; the empty result makes onFirstShow skip creating
// and selecting one.
QString FolderChooser::defaultFolderName(OutputKind kind)
{
    switch (kind) {
    case OutputKind::BranchFile: return files::BranchFileFolder;
    case OutputKind::MinistryFile: return files::MinistryFileFolder;
    case OutputKind::Backup: return files::BackupFolder;
    case OutputKind::MinistryFileAndUpload: break;
    }
    return {};
}

QString FolderChooser::selectedPath() const
{
    const QModelIndex current = m_tree->currentIndex();
    // With nothing selected the path is empty, and the writer receives an empty string.
    return current.isValid() ? QDir::toNativeSeparators(m_model->filePath(current)) : QString();
}

void FolderChooser::selectFolder(const QString &path)
{
    // The path is made absolute and cleaned so it matches the model's paths. A path the model does
    // not know yields an invalid index, and nothing is selected.
    const QModelIndex index = m_model->index(QDir::cleanPath(QDir(path).absolutePath()));
    if (!index.isValid()) return;
    // Every ancestor is expanded, so the folder is visible before it is selected.
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent()) m_tree->expand(p);
    m_tree->setCurrentIndex(index);
    m_tree->scrollTo(index);
}

bool FolderChooser::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type t = event->type();
    // One press, key or wheel turns following off for the rest of the dialog's life; the event
    // itself still passes on.
    if (t == QEvent::MouseButtonPress || t == QEvent::KeyPress || t == QEvent::Wheel) m_follow = false;
    return QDialog::eventFilter(watched, event);
}

void FolderChooser::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // m_shown limits setting up the default folder to the first show.
    if (!m_shown) {
        m_shown = true;
        guarded(m_dialogs, [this] { onFirstShow(); });
    }
}

void FolderChooser::onFirstShow()
{
    const QString name = defaultFolderName(m_writer.kind);
    if (name.isEmpty()) return;
    const QString folder = files::beside(m_programDir, name);
    if (!QDir(folder).exists() && !QDir().mkdir(folder)) {
        // errno is copied at once, before building the message can change it.
        const int errnum = errno;
        throw syserr::fileError(QStringLiteral("Не удалось создать папку %1").arg(QDir::toNativeSeparators(folder)), errnum);
    }
    selectFolder(folder);
    // The title shows the selected folder's native path.
    setWindowTitle(selectedPath());
}

void FolderChooser::writeIntoSelectedFolder()
{
    const QString path = selectedPath();
    if (m_writer.write) {
        // A notice means the write succeeded: the chooser closes, the notice is shown, and the
        // folder opens in the shell.
        if (const std::optional<Notice> written = m_writer.write(path)) {
            close();
            tell(m_dialogs, *written);
            openPath(m_shell, path);
        }
    }
    close();
}

void FolderChooser::onCloseClicked() { close(); }

}  // namespace kv
