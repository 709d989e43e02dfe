// The faults of a list report's template: each names the file, and the line where a line is at
// fault; what the whole file lacks names no line.

#include "reports/ReportTemplate.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::reports;

TEST(ReportTemplate, FaultsNameTheFileAndTheLineAtFault)
{
    // These two strings are the smallest valid [report] and [columns] sections, and each case is
    // built from them.
    const QString report = "[report]\ndataset = D\n";
    const QString columns = "[columns]\ncolumn = A | 10 | left | [a]\n";
    struct Case {
        QString text;
        QString message;
    };
    const std::vector<Case> cases = {
        {report, "Ошибка в шаблоне отчета \"t.fr3\": в разделе [columns] не задано ни одной колонки."},
        {columns, "Ошибка в шаблоне отчета \"t.fr3\": в разделе [report] не задан набор данных (dataset)."},
        {report + columns + "[group]\nfont = Arial, 8\n", "Ошибка в шаблоне отчета \"t.fr3\": у группы не задано поле (field)."},
        {"dataset = D\n", "Ошибка в шаблоне отчета \"t.fr3\", строка 1: параметр «dataset» стоит вне раздела."},
        {"; a comment\n# another\n\n" + report + "[Page  Header]\n",
         "Ошибка в шаблоне отчета \"t.fr3\", строка 6: неизвестный раздел [page header]."},
        {"[report]\r\ndataset = D\r\n\r\nno value\r\n", "Ошибка в шаблоне отчета \"t.fr3\", строка 4: ожидается строка вида «параметр = значение»."},
        {report + columns + "column = B | 0 | left | [b]\n" + "[group]\n",
         "Ошибка в шаблоне отчета \"t.fr3\", строка 5: ширина колонки должна быть больше нуля."},
    };
    // If parse does not throw, the message stays empty, so that case fails against its expected
    // text.
    for (const Case &c : cases) {
        QString message;
        try {
            ReportTemplate::parse(c.text, "t.fr3");
        } catch (const InputFileError &e) {
            message = e.message();
        }
        EXPECT_EQ(message, c.message) << c.text.toStdString();
    }
    // Adding a field to the group is what makes the same template valid.
    EXPECT_NO_THROW(ReportTemplate::parse(report + columns + "[group]\nfield = a\n", "t.fr3"));
}
