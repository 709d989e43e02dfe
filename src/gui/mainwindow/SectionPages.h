#pragma once
// The section pages of the main window: a tab per section, the designed pages of the
// dictionary sections and the pages of the generic sections built from the form description,
// each filled when first shown (or asked for).

#include "model/FormDescription.h"

#include <QObject>
#include <QString>

#include <map>
#include <optional>

class QTabWidget;
class QWidget;

namespace kv {

namespace form {
struct Page;
}
class DataModule;
class DataSet;
class Dialogs;
class DictionaryPages;
class RadioGroup;
class SectionGrid;
class SectionModel;
class SectionTabs;
class Session;

class SectionPages final : public QObject {
    Q_OBJECT
public:
    // The pages go into the window's section tabs; the generic pages show the session's fixed
    // and appendix rows.
    SectionPages(DataModule &dm, Session &session, Dialogs &dialogs, SectionTabs &tabs, QWidget *window);

    // The tabs of the designed pages (their content is made when first shown) and the
    // designed pages' grids and commands.
    void buildDesignedPages();
    // Ctrl+Tab and Ctrl+Shift+Tab go to the next and the previous section.
    void addSectionKeys();
    // The tabs of the generic sections (their content is made when first shown) and the
    // headings of the designed pages, from the form description.
    void buildGenericPages(int formId);
    // Fills a section's page on first use.
    void ensurePageBuilt(int tag);

    // The section of the visible page; 0 when none.
    int activeTag() const;
    // A section's page; its form-of-study choice, its sub-page control (on a designed page)
    // and the models of its grids (on a generic page), each made first when it is not yet.
    // Null when the page has none.
    QWidget *page(int tag) const;
    RadioGroup *radioGroup(int tag) const;
    QTabWidget *subPages(int tag) const;
    SectionModel *model(int tag, bool appendix = false) const;
    // The designed pages of the dictionary sections: their grids and commands.
    DictionaryPages &dictionary() const { return *m_dictionary; }

    // The grids of the visible generic page show the session's rows, or none shows rows.
    void setDataSourcesEnabled(bool enabled);
    // The open cell editors of the visible page give their text to its grids.
    void commitEditors();

signals:
    // A form of study or a sub-page was chosen: the visible page is to be bound anew.
    void bindRequested();
    // The focus left a grid: what it holds is to be saved as a grid's leaving saves it.
    void gridLeft();
    // The pending edit of the page is to be saved now.
    void postRequested();

private:
    DataModule &dm() const { return m_dm; }

    struct Page {
        QWidget *sheet = nullptr;
        RadioGroup *radio = nullptr;
        QTabWidget *subPages = nullptr;
        SectionGrid *grid = nullptr;
        SectionModel *model = nullptr;
        SectionGrid *appendixGrid = nullptr;
        SectionModel *appendixModel = nullptr;
    };

    void buildGenericPage(const GenericSection &section);
    void buildDesignedPage(const form::Page &page, const std::optional<QString> &headingText);
    SectionGrid *buildGrid(QWidget *parent, const QString &name, const GridDescription &grid, int tag, SectionModel *&model);

    DataModule &m_dm;
    Session &m_session;
    Dialogs &m_dialogs;
    SectionTabs *m_sectionTabs;
    QWidget *m_window;
    std::map<int, Page> m_pages;
    std::map<int, GenericSection> m_unbuilt;  // generic pages whose content is not made yet
    std::map<int, std::optional<QString>> m_unbuiltDesigned;  // designed pages not made yet, with their headings
    // The edit session's fixed and appendix rows, which the generic pages show.
    DataSet &m_fixedRows;
    DataSet &m_appendixRows;
    DictionaryPages *m_dictionary = nullptr;
};

}  // namespace kv
