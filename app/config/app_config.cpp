/*
 * Decides which version and build number the application reports, and formats them for display.
 * init() writes both through store() into one record guarded by a mutex, and the accessors read
 * them back under the same lock, so init() has to finish before they return real values. Stage and
 * build date come straight from the build macros and don't depend on init().
 */
#include "config/app_config.h"

#include "l10n/localization_scope.h"
#include "utils/date_display.h"
#include "utils/errors.h"

#include <QCoreApplication>
#include <QMutex>

#ifndef ZD_APP_VERSION
// These macros must expand to string literals, because QStringLiteral builds its text at compile
// time.
#define ZD_APP_VERSION ""
#endif
#ifndef ZD_BUILD_NUMBER
#define ZD_BUILD_NUMBER "0"
#endif
#ifndef ZD_RELEASE_STAGE
#define ZD_RELEASE_STAGE "Beta"
#endif
#ifndef ZD_BUILD_DATE
#define ZD_BUILD_DATE ""
#endif

namespace zd {
namespace {

struct Facts {
    QString version;
    QString buildNumber;
};

QMutex &factsLock() {
    static QMutex m;
    return m;
}

// Use the returned reference only while holding factsLock().
Facts &facts() {
    static Facts f;
    return f;
}

void store(const QString &version, const QString &buildNumber) {
    QMutexLocker locker(&factsLock());
    facts() = {version, buildNumber};
}

} // namespace

// The throw comes before store(), so a failed init() leaves earlier facts untouched.
QCoro::Task<> AppConfig::init() {
    QString version = QCoreApplication::applicationVersion();
    if (version.isEmpty())
        version = QStringLiteral(ZD_APP_VERSION);
    if (version.isEmpty())
        throw IoError(QStringLiteral("The application's package information has no version"));
    store(version, QStringLiteral(ZD_BUILD_NUMBER));
    co_return;
}

QString AppConfig::version() {
    QMutexLocker locker(&factsLock());
    return facts().version;
}

QString AppConfig::buildNumber() {
    QMutexLocker locker(&factsLock());
    return facts().buildNumber;
}

QString AppConfig::stage() {
    return QStringLiteral(ZD_RELEASE_STAGE);
}

// Must not hold factsLock() here: version() and buildNumber() each take it, and a QMutex is not
// recursive.
QString AppConfig::displayVersion() {
    return version() + QStringLiteral(" (Stage: ") + stage() + QStringLiteral(", Build ") + buildNumber() +
           QLatin1Char(')');
}

QString AppConfig::versionText() {
    if (S::hasCurrent())
        return S::current().about_version_line(version(), buildNumber());
    // The two-argument arg() fills both places in one pass, so a "%2" inside the version text
    // would stay as it is.
    return QStringLiteral("v%1 (%2)").arg(version(), buildNumber());
}

QDate AppConfig::buildDate() {
    const QDate recorded = QDate::fromString(QStringLiteral(ZD_BUILD_DATE), Qt::ISODate);
    return recorded.isValid() ? recorded : QDate::currentDate();
}

QString AppConfig::buildDateText() {
    return dateText(buildDate());
}

QString AppConfig::buildDatePrefix() {
    const QString locale = displayLocale();
    if (locale.startsWith(QLatin1String("zh")))
        return QStringLiteral("编译日期:");
    if (locale.startsWith(QLatin1String("de")))
        return QStringLiteral("Build-Datum:");
    return QStringLiteral("Build Date:");
}

void AppConfig::setForTesting(const QString &version, const QString &buildNumber) {
    store(version, buildNumber);
}

} // namespace zd
