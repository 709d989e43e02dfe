#pragma once
// The system's printers, chosen in Qt's print dialog.

#include "gui/platform/Printer.h"

namespace kv {

class SystemPrinter final : public Printer {
public:
    void print(const reports::RenderedReport &report, QWidget *parent) override;
};

}  // namespace kv
