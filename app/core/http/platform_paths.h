#pragma once
// Where the application runs and where the user's folders are, and opening links in the
// system's handler for them.
#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace zd {

// Answers from the first sandbox test; none until `isMacSandbox` has completed once.
std::optional<bool> cachedIsMacSandbox();
// Asks the platform folder service once and caches the answer. Throws zd::IoError when
// the application documents folder cannot be found (nothing is cached then).
QCoro::Task<bool> isMacSandbox();
bool isInsideSandboxContainer(const QString &path);

using DirExistsFn = std::function<bool(const QString &path)>;
using Environment = QHash<QString, QString>;

QString resolveUserDocumentsDir(const DirExistsFn &dirExists, const Environment &env);
QString userDocumentsDir();
// HOME + "/Documents", "/Users/unknown" standing for an unset HOME. Text only.
QString realUserDocumentsPath();
std::optional<QString> userHomeDirOrNull();
QString userDownloadsDir();

// Opens a URL in the system's handler for its scheme. Never fails.
QCoro::Task<void> safeLaunchUrl(const QString &text);

// The platform layer behind the functions above; tests replace it.
struct PlatformFacilities {
    // The application documents folder; empty when the platform cannot give one.
    std::function<QString()> appDocumentsDir;
    std::function<bool(const QUrl &)> canLaunchUrl;
    std::function<bool(const QUrl &)> launchUrl;
};
PlatformFacilities &platformFacilities();
void resetPlatformFacilitiesForTesting();
void resetSandboxCacheForTesting();

} // namespace zd
