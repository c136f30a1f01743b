#pragma once
// Finds, loads and starts the App library at run time.
#include "abi/zd_host_abi.h"

#include <QLibrary>
#include <QString>
#include <QStringList>
#include <memory>
#include <utility>

namespace zd::host {

class AppLoader {
public:
    // Where App is looked for: $ZD_APP_LIBRARY when set, else beside the program,
    // else ../lib beside it.
    static QStringList candidatePaths(const QString &programDir);

    // Loads App and resolves its entry point; false with `errorString` on failure.
    bool load(const QStringList &candidates);
    int start(const ZdHostApi *api, const QStringList &arguments) const;

    QString errorString() const { return m_error; }
    // The bytes of the loaded library's relocation records handed back to the system after
    // its load (0 before a load, or where nothing could be handed back).
    qsizetype releasedRelocationBytes() const { return m_releasedRelocationBytes; }
    // Where the loaded library's relocation records lie in memory (empty before a load).
    std::pair<const void *, qsizetype> relocationRecords() const { return m_relocations; }
    QString loadedPath() const { return m_loadedPath; }

private:
    std::unique_ptr<QLibrary> m_library;
    ZdAppMainFn m_entry = nullptr;
    QString m_error;
    QString m_loadedPath;
    qsizetype m_releasedRelocationBytes = 0;
    std::pair<const void *, qsizetype> m_relocations{nullptr, 0};
};

} // namespace zd::host
