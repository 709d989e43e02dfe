#pragma once
// Fixtures of the window tests: dialogs that record every message and answer from a script,
// a desktop shell that records what it is asked to open, and the words of an exported PDF.

#include "support/TestSupport.h"
#include "gui/platform/Dialogs.h"
#include "gui/platform/Shell.h"
#include "gui/platform/WindowServices.h"

#include <QRectF>

#include <vector>

namespace kv::test {

struct RecordedMessage {
    QString caption;
    QString text;
    MsgIcon icon;
    int buttons;
};

class RecordingDialogs final : public Dialogs {
public:
    int message(const QString &caption, const QString &text, MsgIcon icon, int buttons) override;
    QString openFileName(const QString &, const QString &, const QString &) override;
    QString saveFileName(const QString &, const QString &, const QString &, QString *selectedFilter = nullptr) override;

    std::vector<RecordedMessage> messages;
    std::deque<int> answers;        // buttons to press, in order; Ok/first button otherwise
    std::deque<QString> fileNames;  // files to choose (open and save dialogs alike)
    std::deque<int> filters;        // the filter entry a save dialog leaves chosen, in order; the first otherwise
    QStringList saveCaptions;       // the captions of the save dialogs shown
    // Runs while each message is open (before it is answered), to see what the window shows.
    std::function<void(const RecordedMessage &)> whileShown;
    // When set, each message is also shown in these dialogs (real message boxes, say), which
    // answer it.
    Dialogs *boxes = nullptr;
};

// A desktop shell that records what it is asked to open instead of opening it.
class RecordingShell final : public Shell {
public:
    void open(const QUrl &target, Outcome outcome) override
    {
        opened.push_back(target);
        if (outcome) outcome(answer);
    }
    std::vector<QUrl> opened;
    bool answer = true;  // what the desktop answers
};

// A word pdftotext finds on a page of a PDF: its box in millimetres from the paper's top left
// corner, and its text.
struct PdfWord {
    QRectF box;
    QString text;
};
// The words of a PDF file page by page, as pdftotext finds them; when pdftotext fails, the
// test fails and there are none.
std::vector<std::vector<PdfWord>> pdfWords(const QString &pdf);

}  // namespace kv::test
