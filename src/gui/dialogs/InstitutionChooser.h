#pragma once
// The organisation chooser: a drop-down tree of the organisation list (each branch under
// its head organisation, a head and a branch told apart by their image), whose closed box
// shows the chosen organisation's full path with "." between the levels.

#include "model/Institution.h"

#include <QComboBox>
#include <QIcon>

#include <vector>

class QFrame;
class QStandardItemModel;
class QTreeView;

namespace kv {

class ChooserTree;

class InstitutionChooser : public QComboBox {
    Q_OBJECT
public:
    explicit InstitutionChooser(QWidget *parent = nullptr);
    ~InstitutionChooser() override;

    // Replaces the list (in its own order; a row whose parent is not in the list is a root)
    // and makes currentIndex, an index into the list, the chosen one. No signal.
    void setInstitutions(const std::vector<Institution> &list, int currentIndex);
    const std::vector<Institution> &institutions() const { return m_list; }
    // The chosen organisation; nullptr with an empty list.
    const Institution *currentInstitution() const;
    // The text of the closed box for a row: the names from the root down, joined by ".".
    QString pathText(int index) const;

    // The drop-down tree: each item carries the list index of its organisation (ListIndexRole).
    QTreeView *tree() const;
    bool treeLinesShown() const;
    bool isTreeShown() const;
    // The tree item of a list index.
    QModelIndex treeIndex(int listIndex) const;
    static constexpr int ListIndexRole = Qt::UserRole + 1;

    // The two images of the list (image index 0: head organisation, 1: branch).
    static QIcon image(int imageIndex);

    void showPopup() override;
    void hidePopup() override;

signals:
    // The drop-down tree closed, after a choice or without one; index is the chosen row.
    // A choice made in the closed box (arrow keys) is reported the same way.
    void closedUp(int index);
    // The chooser got the focus (the owner may re-read the list).
    void entered();

protected:
    void focusInEvent(QFocusEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void selectCurrentInTree();
    void accept(const QModelIndex &treeItem);
    void popupHidden();

    std::vector<Institution> m_list;
    QStandardItemModel *m_treeModel = nullptr;
    QFrame *m_popup = nullptr;
    ChooserTree *m_tree = nullptr;
    bool m_filling = false;
};

}  // namespace kv
