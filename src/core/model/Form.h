#pragma once
// The description of the year's form: its number, its year and the texts made of it, the
// designed pages of the dictionary sections with their sub-pages, reference books and the
// changes allowed to loaded data, the founders' page, the forms of study the pages offer, the
// totals sub-pages that show the appendix rows, the formats of the free rows, the total rows,
// the designed grids' tables, the sections whose data the first start marks and the
// organisations it leaves open, the sections the control run walks and the sizes of the
// printed report's cell variables. Read once from the form files ("form/*.rules"), built into
// the program, and handed down with the program's data (ProgramData::form()); a test hands
// its own.

#include "model/GridTables.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace kv::form {

// The reference books a free-row sub-page picks its rows from.
enum class Book { None, Specialties, Professions, Events, Regions, ForeignStates, WorkerProfessions, EnlargedGroups };

// What a command may do to the free rows of an organisation whose data were loaded from the
// imported form.
enum class LoadedChange { Allowed, Refused, RefusedWithValues };

struct SubPage {
    QString title;
    int row = 0;              // the fixed row whose free rows it shows; 0: none
    Book book = Book::None;
    bool totals = false;      // the total rows ("Итоговые строки")
    LoadedChange loadedAdd = LoadedChange::Allowed;
    LoadedChange loadedDelete = LoadedChange::Allowed;
};

// A designed page (a dictionary section).
struct Page {
    int section = 0;
    QString number;           // "2.2.1", as the database's T_SECTION gives it (NAME_SHORT)
    QString sheet;            // TS_2_2_1
    QString subPageControl;   // PC_2_2_1
    QStringList studyForms;   // the radio items; empty: no choice
    bool savesOnLeaving = false;  // the sub-page tabs save a pending edit when they lose the focus
    bool appendixGrid = false;    // the totals sub-page has an appendix grid
    std::vector<SubPage> subPages;

    // The totals sub-page; -1 for none.
    int totalsSubPage() const;
    // The free-row sub-pages come first, from 0; their number.
    int freeSubPageCount() const;
};

// The colour of the information line under the section tabs.
enum class InfoColour { Maroon, Blue, Teal, Purple, Red };

// A form of study as a radio item chooses it: its code (ID_VO), the text the information line
// adds to the section's caption, and the line's colour.
struct StudyForm {
    int code = 0;
    QString infoLine;
    InfoColour colour = InfoColour::Maroon;
};

struct PrintedSize {
    int rows = 0;
    int lastColumn = 0;
};

// The display and edit format of some free-row columns of a section's sub-page.
struct FreeRowFormat {
    int section = 0;                 // 0: "other", the sections without rows of their own
    std::optional<int> subPage;      // none: every sub-page
    std::vector<int> columns;        // GR<n>
    QString format;                  // "0", "0.0", ...
};

// One kind of total rows: the total rows of its sections are deleted, then the sums inserted.
struct TotalRowKind {
    QList<int> sections;                   // recomputed together
    bool withoutStudyForm = false;         // form of study 0; else any other
    int lastColumn = 0;                    // GR3 .. GR<lastColumn>
    QString deleteRows;                    // condition on ID_ROW of the rows deleted
    QList<int> groupedRows;                // rows summed from their own free rows
    QList<std::pair<int, QList<int>>> combined;  // a row and the rows whose free rows it sums
    int keptColumn = 0;                    // entered by hand in the grouped rows; 0 for none
};

struct Form {
    int id = 0;               // ID_FORM
    int year = 0;             // the report year: the school year that begins in it
    QString code;             // the form's code before the year in the output files
    int foundersSection = 0;
    std::vector<Page> pages;  // in the order of their tabs
    // The radio items of the pages built from the description that offer a choice of the form
    // of study, by section.
    std::map<int, QStringList> builtPageStudyForms;
    // The forms of study the radio items choose: the n-th item of every page the n-th.
    std::vector<StudyForm> formsOfStudy;
    std::vector<int> withinSections;    // the sections whose rules within them the control run runs
    std::vector<int> freeRowSections;   // the sections whose free rows it checks
    std::map<int, PrintedSize> printedSizes;
    // The sections whose totals sub-page also shows (and saves) the appendix rows.
    std::set<int> totalsWithAppendix;
    // The free rows' formats, applied in order, a later one over an earlier.
    std::vector<FreeRowFormat> freeRowFormats;
    // The kinds of total rows, recomputed in this order.
    std::vector<TotalRowKind> totalRows;
    // The tables the designed grids are made from (refbooks/DesignedGrids).
    GridTables grids;
    // The sections whose rows, loaded at the first start, mark their organisation as loaded
    // from the imported form (P1 = 1).
    std::vector<int> protectedSections;
    // Value columns of appendix blocks that the ministry and branch files carry after their
    // section's own columns: (section, column number of the appendix description), in order.
    std::vector<std::pair<int, int>> outputAppendixColumns;
    // The organisations whose data loaded at the first start stay open to editing (P1 = 0).
    std::set<long long> exemptOrganisations;

    // "Кварнет (за 2022/2023 уч.г.)"
    QString reportTitle() const;
    // "Форма № Кварнет (за 2022/2023 уч.г.)", the main window's caption
    QString windowCaption() const;
    // "6666670_2022", the CodeTemplate of the output and branch files
    QString codeTemplate() const;
    // "Программное обеспечение Кварнет (за 2022/23 уч.г.)", the about box's title
    QString aboutTitle() const;

    // The radio items of a section's page, designed or built; empty: no choice of the form
    // of study.
    QStringList studyFormItems(int section) const;

    // The designed page of a section; nullptr for a section built from the description.
    const Page *page(int section) const;
    bool isDesigned(int section) const { return page(section) != nullptr; }
    // A designed page with free rows (a dictionary section but the founders').
    const Page *dictionarySection(int section) const;
    // The free-row sub-page of a section; nullptr for any other sub-page and unknown pairs.
    const SubPage *freeSubPage(int section, int subPage) const;
    // The totals sub-page of a section; -1 for none.
    int totalsSubPage(int section) const;
    std::optional<PrintedSize> printedSize(int section) const;

    bool totalsShowAppendix(int section) const { return totalsWithAppendix.count(section) > 0; }
    // The formats of the free rows of a section's sub-page, in the order they are applied:
    // the section's own, else those of "other".
    std::vector<const FreeRowFormat *> freeRowFormatsOf(int section, int subPage) const;
    // The kind of total rows of a section in a form of study; null when it has none.
    const TotalRowKind *totalRowsOf(int section, int studyForm) const;
    // Whether a section has total rows of any kind.
    bool hasComputedTotals(int section) const;
};

// Reads the form files of dir ("form/form.rules", "form/sections.rules", "form/totals.rules",
// "form/exempt.rules", "form/grids.rules"), each once; a fault raises RuleError with the file
// and the line.
Form loadForm(const QString &dir);
// The program's own, read once.
const Form &builtIn();

}  // namespace kv::form
