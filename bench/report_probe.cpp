// A process for the printed-report benchmark: in the program folder given as the first
// argument, it builds the printed report of the organisation given as the second (template,
// data and pages, as the report command does before its window shows) twice, and writes the
// nanoseconds of the first build, the one a process does first, and of the second to
// standard output. Both builds measure their texts with one measure, as the window that opens
// the reports keeps it.

#include "model/Files.h"
#include "model/Form.h"
#include "model/Report.h"
#include "platform/Db.h"
#include "platform/Settings.h"
#include "gui/reports/PrintedReportLayout.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetricsF>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc < 3) return 2;
    QApplication app(argc, argv);
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const long long institution = QByteArray(argv[2]).toLongLong();
    // What a program with its main window on the screen has done already: the fonts found and
    // the window's font measured.
    QFontMetricsF(QApplication::font()).horizontalAdvance(QStringLiteral("Отчет"));
    kv::db::Connection conn;
    conn.open(kv::files::beside(dir, kv::files::Database), kv::Settings::defaultDatabaseKey());

    kv::reports::TextMeasure measure;
    qint64 ns[2] = {0, 0};
    size_t pages = 0;
    for (qint64 &t : ns) {
        QElapsedTimer clock;
        clock.start();
        const auto tpl = kv::reports::PrintedReportTemplate::load(kv::files::beside(dir, kv::files::PrintedReportTemplate));
        const kv::reports::RenderedReport report =
            kv::reports::layoutPrintedReport(tpl, kv::reports::loadPrintedReport(conn, kv::form::builtIn(), institution, kv::form::builtIn().id), measure);
        t = clock.nsecsElapsed();
        pages = report.pages.size();
    }
    std::printf("%lld %lld %zu\n", static_cast<long long>(ns[0]), static_cast<long long>(ns[1]), pages);
    return 0;
}
