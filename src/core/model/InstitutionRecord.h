#pragma once
// An organisation's record (T_INSTITUTION) as the exchange files carry it: which columns the
// ministry file and the branch file write, in which order and under which element names, and
// what the merge of a branch file takes from it. The writers of both files and the reader of
// the branch file all follow this one table.

#include <QString>

#include <vector>

namespace kv::report {

// What the merge of a branch file does with a column of the file's record.
enum class FromBranchFile {
    Key,        // not copied: the record is matched by its ID and placed under the head organisation
    Taken,      // copied; a column the file leaves out or empty becomes empty
    WhenGiven,  // copied only when the file gives it (the branch file does not write it)
};

struct InstitutionColumn {
    QString column;           // the column of T_INSTITUTION, spelled as the branch file names its element
    QString ministryElement;  // its element in the ministry file
    int branchFilePlace;      // its place among the branch file's elements, from 1; 0: not written there
    FromBranchFile merge;
};

// Every column of the record, in the order of the ministry file, which writes all of them.
const std::vector<InstitutionColumn> &institutionColumns();

// One element of a file's record: its name and the column it holds.
struct RecordElement {
    QString element;
    QString column;
};

// The record's elements in the ministry file and in the branch file, in the file's order.
const std::vector<RecordElement> &ministryFileRecord();
const std::vector<RecordElement> &branchFileRecord();

}  // namespace kv::report
