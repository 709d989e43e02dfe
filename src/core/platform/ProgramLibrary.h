#pragma once
// Libraries of the program's own, beside the program file, loaded while it runs: by their
// full path, so that no search path decides which file is loaded.

#include <QString>

namespace kv {

// The folder of the running program file (empty when the system does not tell it).
QString programFileDir();

// The folder the core library (libkvcore.so) was loaded from when the process started, where
// the program's other libraries are: the program file's (its search path is the program file's
// folder), and still that folder when the program file is later replaced or removed while the
// program runs; the tools' and the tests' core too.
QString coreLibraryDir();

// The path of the program's own library of that file name, in coreLibraryDir().
QString programLibraryPath(const QString &fileName);

// Loads the library at path (for the rest of the run) and returns the address of its exported
// function entry. Null when it cannot be loaded, with the system's text in detail, or when it
// has no such function, with detail empty.
void *loadLibraryEntry(const QString &path, const char *entry, QString &detail);

// The text of a library that was not loaded: what failed, then why (detail is the system's text
// from loadLibraryEntry, which follows as the detail; empty: a library of another build).
QString libraryLoadFailure(const QString &what, const QString &detail);

}  // namespace kv
