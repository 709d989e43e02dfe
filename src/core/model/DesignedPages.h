#pragma once
// The designed pages of the dictionary sections, in the order of their sheets.

#include <QString>
#include <QStringList>

#include <vector>

namespace kv {

struct DesignedPage {
    int tag;
    QString sheet;        // TS_...
    QString caption;      // tab caption
    QStringList radioItems;  // forms of study; empty: no choice
    QString subPageControl;  // PC_...
    QStringList subPages;
    int totalsSubPage;    // index of "Итоговые строки"; -1 for none
};

const std::vector<DesignedPage> &designedPages();
const DesignedPage *designedPage(int tag);

}  // namespace kv
