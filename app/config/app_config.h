#pragma once
// Static facts about the running application, filled once at start-up from the
// installed package: version, build number, release stage and build date.
#include <QDate>
#include <QString>
#include <qcoro/qcorotask.h>

namespace zd {

class AppConfig {
public:
    // Reads the package information (the application's version when the host set one,
    // else the version this library was built as). Raises IoError when it has none.
    static QCoro::Task<> init();

    // The version text; empty until init() has run.
    static QString version();
    static QString buildNumber();
    // The release stage of this build ("Beta").
    static QString stage();
    // version + " (Stage: " + stage + ", Build " + build number + ")".
    static QString displayVersion();
    // The version line the about dialog and the user guide's footer show:
    // "v" + version + " (" + build number + ")".
    static QString versionText();
    // The day this library was built (today when the build did not record it).
    static QDate buildDate();
    // buildDate as dateText shows it.
    static QString buildDateText();
    // "Build Date:" in the interface language (Chinese, German, else English).
    static QString buildDatePrefix();

    // Tests set the package facts directly.
    static void setForTesting(const QString &version, const QString &buildNumber);
};

} // namespace zd
