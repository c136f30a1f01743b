#include "core/http/platform_paths.h"

#include "utils/errors.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

namespace zd {

namespace {

std::optional<bool> &sandboxCache() {
    static std::optional<bool> cache;
    return cache;
}

QString systemOpener() { return QStandardPaths::findExecutable(QStringLiteral("xdg-open")); }

PlatformFacilities defaultFacilities() {
    PlatformFacilities f;
    f.appDocumentsDir = [] { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); };
    f.canLaunchUrl = [](const QUrl &url) { return !url.scheme().isEmpty() && !systemOpener().isEmpty(); };
    f.launchUrl = [](const QUrl &url) {
        return QProcess::startDetached(systemOpener(), {url.toString(QUrl::FullyEncoded)});
    };
    return f;
}

std::optional<QString> envValue(const char *name) {
    if (!qEnvironmentVariableIsSet(name))
        return std::nullopt;
    return qEnvironmentVariable(name);
}

} // namespace

PlatformFacilities &platformFacilities() {
    static PlatformFacilities facilities = defaultFacilities();
    return facilities;
}

void resetPlatformFacilitiesForTesting() { platformFacilities() = defaultFacilities(); }
void resetSandboxCacheForTesting() { sandboxCache().reset(); }

std::optional<bool> cachedIsMacSandbox() { return sandboxCache(); }

bool isInsideSandboxContainer(const QString &path) { return path.contains(QLatin1String("/Library/Containers/")); }

QCoro::Task<bool> isMacSandbox() {
    if (sandboxCache())
        co_return *sandboxCache();
    const QString docs = platformFacilities().appDocumentsDir();
    if (docs.isEmpty())
        throw IoError(QStringLiteral("The application documents folder is unavailable"));
    sandboxCache() = isInsideSandboxContainer(docs);
    co_return *sandboxCache();
}

QString resolveUserDocumentsDir(const DirExistsFn &dirExists, const Environment &env) {
    const auto home = env.constFind(QStringLiteral("HOME"));
    const QString base = home != env.constEnd() ? *home : QDir::currentPath();
    const QString candidate = QDir(base).filePath(QStringLiteral("Documents"));
    return dirExists(candidate) ? candidate : base;
}

QString userDocumentsDir() {
    Environment env;
    const auto system = QProcessEnvironment::systemEnvironment();
    for (const QString &key : system.keys())
        env.insert(key, system.value(key));
    return resolveUserDocumentsDir([](const QString &p) { return QFileInfo(p).isDir(); }, env);
}

QString realUserDocumentsPath() {
    return envValue("HOME").value_or(QStringLiteral("/Users/unknown")) + QStringLiteral("/Documents");
}

std::optional<QString> userHomeDirOrNull() { return envValue("HOME"); }

QString userDownloadsDir() {
    const auto home = envValue("HOME");
    return home ? QDir(*home).filePath(QStringLiteral("Downloads")) : QStringLiteral("./Downloads");
}

QCoro::Task<void> safeLaunchUrl(const QString &text) {
    const QUrl url(text, QUrl::TolerantMode);
    if (!url.isValid() || text.trimmed().isEmpty())
        co_return;
    try {
        auto &f = platformFacilities();
        if (!f.canLaunchUrl(url))
            co_return;
        f.launchUrl(url);
    } catch (const std::exception &e) {
        // The address alone: a query may hold a token.
        qWarning().noquote() << "[safeLaunchUrl] opening " + url.scheme() + "://" + url.host() + " failed: " +
                                    QString::fromUtf8(e.what());
    }
}

} // namespace zd
