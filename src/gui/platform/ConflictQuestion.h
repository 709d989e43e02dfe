#pragma once
// The question put to the user when another copy of the program changed, since they were
// read, the values being saved.

#include "model/DataSet.h"

namespace kv {

class Dialogs;

// Asks "Записать ваши значения?" with "Да" and "Нет"; "Да" writes the edit over the other
// copy's values.
ConflictResolver askAboutConflict(Dialogs &dialogs);

}  // namespace kv
