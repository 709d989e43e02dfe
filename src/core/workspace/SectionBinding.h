#pragma once
// Binding a section page to the current organisation: form of study, information line,
// missing fixed rows, row ranges of the main and appendix grids, protected cells, formats.

#include "model/DataSet.h"
#include "model/Form.h"
#include "model/Report.h"
#include "platform/Db.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace kv {

using InfoColour = form::InfoColour;

struct StudyFormChoice {
    uint8_t code = 0;
    QString suffix;
    InfoColour colour = InfoColour::Maroon;
};

// Whether the page of a section has a radio group that chooses the form of study: the form's
// description names its forms of study.
bool hasStudyFormChoice(const form::Form &form, int tag);
// The form of study for the chosen radio item, as the form's description gives it: code 0,
// no suffix and maroon for pages without a choice and for no item chosen.
StudyFormChoice studyFormFor(const form::Form &form, int tag, int radioIndex);

// Creates the fixed rows of the section that are missing for the organisation, form and
// form of study (rows with DIC_VAL 0 and all values 0).
void createFixedRows(db::Connection &conn, long long inst, int form, int vo, int section);

struct RowRange {
    int num = 0;          // last row of the main grid (0: none)
    int numAppendix = 0;  // first row of the appendix grid (0: none)
};
RowRange sectionRowRange(db::Connection &conn, int form, int section);

// The fixed rows of one organisation, form, form of study and section, with the row
// names and displayed numbers of the form description.
QString fixedRowsSql();
std::vector<db::Binding> fixedRowsParams(long long inst, int form, int vo, int section);
// Fields of the fixed-row datasets that are lookups, never written back.
QStringList fixedRowLookupFields();

struct ReadOnlyCell {
    int row = 0;
    int column = 0;  // grid position, from 1
    int status = 0;  // Status_Cell (0 when from T_Cell_ReadOnly)
};
// The protected cells of the section: T_Cell_ReadOnly_KOR when the organisation's P1 is 1,
// else T_Cell_ReadOnly.
std::vector<ReadOnlyCell> protectedCells(db::Connection &conn, int form, int section, bool p1Protected);

// Display and edit formats: the defaults of the dataset, then those of the description's
// value columns (table T_Form_Col or T_Form_Col_Appendix).
void applyDefaultFormats(DataSet &data, bool appendix);
void applyDescriptionFormats(db::Connection &conn, DataSet &data, int form, int section, bool appendix);

}  // namespace kv
