#include "support/WindowTestSupport.h"

#include "gui/reports/ReportRenderer.h"

#include <QWidget>

namespace kv::test {

int RecordingDialogs::message(const QString &caption, const QString &text, MsgIcon icon, int buttons)
{
    messages.push_back({caption, text, icon, buttons});
    if (whileShown) whileShown(messages.back());
    if (boxes) return boxes->message(caption, text, icon, buttons);
    if (!answers.empty()) {
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
    return firstButton(buttons);
}

QString RecordingDialogs::openFileName(const QString &, const QString &, const QString &)
{
    if (fileNames.empty()) return {};
    QString f = fileNames.front();
    fileNames.pop_front();
    return f;
}

QString RecordingDialogs::saveFileName(const QString &caption, const QString &dir, const QString &filter,
                                       QString *selectedFilter)
{
    saveCaptions << caption;
    int chosen = 0;
    if (!filters.empty()) {
        chosen = filters.front();
        filters.pop_front();
    }
    if (selectedFilter) *selectedFilter = filter.split(QStringLiteral(";;")).value(chosen);
    return openFileName(caption, dir, filter);
}

void RecordingPrinter::print(const reports::RenderedReport &report, QWidget *parent)
{
    printed.push_back({int(report.pages.size()), parent ? parent->window() : nullptr});
}

}  // namespace kv::test
