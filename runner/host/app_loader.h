#pragma once
// Finds, loads and starts the App library at run time.
#include "abi/zd_host_abi.h"

#include <QLibrary>
#include <QString>
#include <QStringList>
#include <memory>

namespace zd::host {

class AppLoader {
public:
    // Where App is looked for: $ZD_APP_LIBRARY when set, else beside the program,
    // else ../lib beside it.
    static QStringList candidatePaths(const QString &programDir);

    // Loads App and resolves its entry point; false with `errorString` on failure.
    bool load(const QStringList &candidates);
    int start(const ZdHostApi *api, const QStringList &arguments) const;

    QString errorString() const { return error_; }
    QString loadedPath() const { return loadedPath_; }

private:
    std::unique_ptr<QLibrary> library_;
    ZdAppMainFn entry_ = nullptr;
    QString error_;
    QString loadedPath_;
};

} // namespace zd::host
