#pragma once

namespace kv::db {

// The name of the file layer the program's connections open their databases with: the
// operating system's own, except that a rollback journal left in place by the previous
// transaction is opened as it is. Only a journal that has to be made anew is created, with
// the folder's entry forced to the disk as the system's layer does; reusing one needs no such write.
// Registered on the first call; the same name ever after.
const char *journalVfsName();

}  // namespace kv::db
