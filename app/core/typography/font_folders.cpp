/*
 * Builds the ordered list of folders to search for bundled fonts, without checking that they
 * exist.
 */
#include "core/typography/font_folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

namespace zd {

namespace {

// The folder of the module this code was linked into (the App library).
QString fontFoldersModuleFolder() {
    Dl_info info{};
    // dladdr returns 0 when no loaded module holds the address; the empty result then makes the
    // caller skip this folder.
    if (dladdr(reinterpret_cast<const void *>(&fontFoldersModuleFolder), &info) == 0 || !info.dli_fname)
        return {};
    return QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath();
}

} // namespace

QStringList appFontFolderCandidates(const char *overrideVariable) {
    QStringList folders;
    auto add = [&](const QString &folder) {
        if (folder.isEmpty())
            return;
        // Cleaning first lets "/a/fonts/" and "/a/./fonts" count as one folder, which keeps its
        // earlier place.
        const QString clean = QDir::cleanPath(folder);
        if (!folders.contains(clean))
            folders << clean;
    };
    add(qEnvironmentVariable(overrideVariable));
    if (const QString module = fontFoldersModuleFolder(); !module.isEmpty())
        add(module + QStringLiteral("/fonts"));
    // applicationDirPath needs a living application object.
    if (QCoreApplication::instance())
        add(QCoreApplication::applicationDirPath() + QStringLiteral("/fonts"));
    return folders;
}

} // namespace zd
