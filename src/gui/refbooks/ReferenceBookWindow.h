#pragma once
// The reference-book window: the book of the visible free-row sub-page, from which every
// pick ("Добавить" or a double click) appends one free row under the sub-page's fixed row.
// The window stays open for further picks.

#include "refbooks/RefBooks.h"

#include <QDialog>

#include <array>
#include <vector>

class QLabel;
class QPushButton;
class QTableView;

namespace kv {

class Dialogs;

class ClassifierModel;
class ClassifierHeader;
class Session;

class ReferenceBookWindow : public QDialog {
    Q_OBJECT
public:
    // session: whose bound free-row sub-page the chosen entry is added to.
    ReferenceBookWindow(Session &session, Dialogs &dialogs, QWidget *parent);
    ~ReferenceBookWindow() override;

    struct Entry {
        long long id = 0;   // ID_DIC
        QString code;       // KOD
        QString name;       // NAME
        QString codeName;   // KOD_NAME
    };
    enum class Marker { Up, Down };

    refbooks::Book book() const { return m_book; }
    int entryCount() const { return int(m_entries.size()); }
    const Entry &entry(int row) const { return m_entries.at(size_t(row)); }
    QTableView *grid() const { return m_grid; }
    // The entry under the grid's cursor (the first one when none is chosen); -1 when empty.
    int currentRow() const;
    // Puts the cursor on an entry; false when the book does not hold it.
    bool selectEntry(long long id);
    Marker sortMarker(int column) const { return m_markers.at(size_t(column)); }

    // Finds the next entry, after the cursor and round to the start, whose code or name
    // contains the text (letter case ignored), and puts the cursor on it.
    bool findNext(const QString &text);
    // The search dialog ([Ctrl]+[F]).
    void showFindDialog();

    void onFirstShow();
    void addChosenEntry();
    void onCloseClicked();
    void titleClicked(int column);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void clearEntries();
    void sortBy(int column, bool ascending);
    int codeWidth() const;

    QTableView *m_grid = nullptr;
    ClassifierModel *m_model = nullptr;
    ClassifierHeader *m_header = nullptr;
    QLabel *m_hint = nullptr;
    QPushButton *m_addButton = nullptr;
    QPushButton *m_closeButton = nullptr;
    QDialog *m_find = nullptr;

    Session &m_session;
    Dialogs &m_dialogs;
    bool m_shown = false;
    refbooks::Book m_book = refbooks::Book::None;
    std::vector<Entry> m_entries;  // T_Classifier: the open book, in its sort order
    std::array<Marker, 2> m_markers{Marker::Up, Marker::Up};
};

}  // namespace kv
