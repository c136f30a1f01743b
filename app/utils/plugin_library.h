#pragma once
// Libraries of the App loaded on first use (network access, the formula typesetter): where each
// is looked for and how its one entry point is reached.
#include <QString>
#include <QStringList>

#include <functional>

namespace zd {

// Where the library `fileName` is looked for: the file named by the environment variable
// `overrideVariable` alone when set, else beside the module holding App's code (the App
// library, or a test program), beside the program and in ../lib from it, and last by name
// through the loader's search path (the runpath of that module).
QStringList pluginCandidatePaths(const char *overrideVariable, const char *fileName);

// Opens the first candidate that loads, has `entrySymbol` and whose `create` (given that
// symbol's address) answers an object; the library then stays loaded for the rest of the
// process. Null otherwise, with one reason per candidate in `failures`.
void *loadPluginObject(const QStringList &candidates, const char *entrySymbol, const std::function<void *(void *entry)> &create,
                       QStringList &failures);

} // namespace zd
