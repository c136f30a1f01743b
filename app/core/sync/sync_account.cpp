/*
 * Reads the sync settings and answers whether the chosen provider has enough filled in, where
 * joining a vault from a hub starts, and which label stands for the account. The functions change
 * nothing and share trimmed(), so a missing value and one of blanks count alike. The hub test
 * serves both the account check and the join decision. The test for this computer's own hub
 * decides the label of a local folder, and it looks at the file system to compare paths.
 */
#include "core/sync/sync_account.h"

#include "core/settings/app_settings.h"
#include "l10n/app_localizations.h"

#include <QDir>
#include <QFileInfo>

namespace zd::sync {

namespace {

QString trimmed(const std::optional<QString> &text) { return text.value_or(QString()).trimmed(); }

// canonicalFilePath() resolves symbolic links but is empty for a path that does not exist; then
// the absolute path stands in, so two equal missing paths still match.
QString canonical(const QString &path) {
    const QFileInfo info(path);
    const QString real = info.canonicalFilePath();
    return QDir::cleanPath(real.isEmpty() ? info.absoluteFilePath() : real);
}

// The translations of the language code `language` ("de" or "zh"; English for any other).
std::unique_ptr<AppLocalizations> textsFor(const QString &language) {
    const bool offered = language == QLatin1String("zh") || language == QLatin1String("de");
    return lookupAppLocalizations(QLocale(offered ? language : QStringLiteral("en")));
}

} // namespace

bool isLanHubClientReady(const AppSettings &s) {
    return !trimmed(s.lanHubFingerprint).isEmpty() && !trimmed(s.lanHubHost).isEmpty() && s.lanHubPort.value_or(0) > 0;
}

HubJoinEntryMode decideHubJoinEntryMode(const AppSettings &s) {
    if (isLanHubClientReady(s))
        return HubJoinEntryMode::network;
    // Reached only when no hub client is ready: with both set up, the configured hub wins.
    if (s.lanHubServeEnabled && !trimmed(s.lanHubRepoPath).isEmpty())
        return HubJoinEntryMode::localRepo;
    return HubJoinEntryMode::none;
}

bool isSelfHostedHubMembership(const AppSettings &s) {
    if (s.syncProvider != QLatin1String("local_folder"))
        return false;
    const QString folder = trimmed(s.localFolderPath);
    const QString repo = trimmed(s.lanHubRepoPath);
    return !folder.isEmpty() && !repo.isEmpty() && canonical(folder) == canonical(repo);
}

bool isSyncAccountConfigured(const AppSettings &s) {
    if (s.syncProvider == QLatin1String("lan_hub"))
        return isLanHubClientReady(s);
    if (s.syncProvider == QLatin1String("local_folder"))
        return !trimmed(s.localFolderPath).isEmpty();
    return !trimmed(s.webdavUrl).isEmpty();
}

std::optional<QString> syncAccountLabel(const AppSettings &s, const QString &language) {
    const QString localSync = textsFor(language)->core_sync_local_sync();
    const QString external = textsFor(language)->core_sync_external_folder();
    const QString dot = QStringLiteral(" · ");
    if (s.syncProvider == QLatin1String("lan_hub")) {
        const QString host = trimmed(s.lanHubHost);
        if (host.isEmpty())
            return localSync;
        // Without a port the label ends at the colon, as in "host:".
        return localSync + dot + host + QLatin1Char(':') + (s.lanHubPort ? QString::number(*s.lanHubPort) : QString());
    }
    if (s.syncProvider == QLatin1String("local_folder")) {
        if (isSelfHostedHubMembership(s))
            return localSync + dot + textsFor(language)->core_sync_this_computers_hub();
        const QString folder = trimmed(s.localFolderPath);
        if (folder.isEmpty())
            return external;
        // "/home/a/Shared/" is cleaned to "/home/a/Shared" and gives "Shared"; the root "/" has an
        // empty last section, so the folder itself is shown.
        QString last = QDir::cleanPath(folder).section(QLatin1Char('/'), -1);
        if (last.isEmpty())
            last = folder;
        return external + dot + last;
    }
    if (s.webdavUrl && !s.webdavUrl->isEmpty())
        return QStringLiteral("WebDAV · ") + s.webdavUser.value_or(QString());
    return std::nullopt;
}

} // namespace zd::sync
