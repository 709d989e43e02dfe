#pragma once
// Printing: the system's print dialog asks the user for a printer and the pages, which are then
// printed. Every window prints through this one interface, so that tests can see what would have
// been printed.

class QWidget;

namespace kv {

namespace reports {
struct RenderedReport;
}

class Printer {
public:
    virtual ~Printer() = default;
    // Asks the user, in the print dialog over `parent`, for a printer and the pages (all of them
    // offered) and prints those pages of the report on it, one sheet each; nothing is printed
    // when the user cancels. Raises Failure when the printer cannot be painted on.
    virtual void print(const reports::RenderedReport &report, QWidget *parent) = 0;
};

}  // namespace kv
