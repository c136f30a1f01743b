#include "core/sync/sync_paths.h"

#include <QDir>
#include <QStringList>

#include <array>

namespace zd::sync::paths {
namespace {

bool hasSegment(const QString &path, QLatin1StringView segment) {
    const QString inner = QLatin1Char('/') + segment + QLatin1Char('/');
    return path.contains(inner) || path.endsWith(QLatin1Char('/') + segment);
}

} // namespace

QString normalizedDir(const QString &dir) {
    QString d = QDir::cleanPath(QDir(dir).absolutePath());
    while (d.size() > 1 && d.endsWith(QLatin1Char('/')))
        d.chop(1);
    return d;
}

bool isSafeRelPath(const QString &vaultDir, const QString &rel) {
    if (rel.trimmed().isEmpty())
        return false;
    if (rel.startsWith(QLatin1Char('/')) || rel.contains(QLatin1Char('\\')))
        return false;
    if (rel.size() >= 2 && rel.at(1) == QLatin1Char(':') && rel.at(0).isLetter())
        return false;
    const QString root = normalizedDir(vaultDir);
    const QString joined = QDir::cleanPath(root + QLatin1Char('/') + rel);
    const QString prefix = root == QLatin1String("/") ? root : root + QLatin1Char('/');
    return joined.startsWith(prefix) && joined.size() > prefix.size();
}

bool isLocalScanExcluded(const QString &rel) {
    if (rel.startsWith(QLatin1StringView(".sync/")) || rel.startsWith(QLatin1StringView(".keyguard/")))
        return true;
    static const std::array<QLatin1StringView, 5> reserved{
        QLatin1StringView("vault.meta.json"), QLatin1StringView("mk.json"), QLatin1StringView("index.json.enc"),
        QLatin1StringView("index.json"), QLatin1StringView("vault_meta.enc")};
    for (const auto &name : reserved) {
        if (rel == name)
            return true;
    }
    return false;
}

bool skipPath(const QString &vaultDir, const QString &absolutePath, const SkipOptions &options) {
    const QString abs = QDir::cleanPath(QDir(absolutePath).absolutePath());
    const QString root = normalizedDir(vaultDir);
    // The folder tests look at the part inside the vault, kept with a leading "/".
    QString inner = abs;
    if (abs.startsWith(root + QLatin1Char('/')))
        inner = abs.mid(root.size());
    const QString name = abs.section(QLatin1Char('/'), -1);

    if (hasSegment(inner, QLatin1StringView("daveruznotesBackups")))
        return true;
    if (name.startsWith(QLatin1Char('.')))
        return true;
    if (name.endsWith(QLatin1StringView(".tmp")) || name.endsWith(QLatin1StringView(".part")))
        return true;
    if (name.contains(QLatin1StringView(".enc.bak.")) || name.contains(QLatin1StringView(".__tmp__")))
        return true;
    if (name.endsWith(QLatin1StringView(".before_conflict_resolve")))
        return true;
    static const std::array<QLatin1StringView, 9> folders{
        QLatin1StringView("draft"),    QLatin1StringView("derived"),   QLatin1StringView("thumbnails"),
        QLatin1StringView("logs"),     QLatin1StringView("temp"),      QLatin1StringView("conflicts"),
        QLatin1StringView("history"),  QLatin1StringView("chat"),      QLatin1StringView("vmrk")};
    for (const auto &folder : folders) {
        if (hasSegment(inner, folder))
            return true;
    }
    if (options.encryptedVault && name.endsWith(QLatin1StringView(".md.enc")))
        return true;
    if (name == QLatin1StringView("mk.json") || name == QLatin1StringView("index.json.enc") ||
        name == QLatin1StringView("index.json"))
        return true;
    if (inner.contains(QLatin1StringView("/.keyguard/")))
        return true;
    if (name == QLatin1StringView("vault_meta.enc") || name == QLatin1StringView("last_opened_note.txt") ||
        name == QLatin1StringView("pin_order.json"))
        return true;
    static const std::array<QLatin1StringView, 4> caches{
        QLatin1StringView("tag_inference_cache"), QLatin1StringView("tag_suggestions"), QLatin1StringView("tag_usage"),
        QLatin1StringView("tag_domains")};
    for (const auto &cache : caches) {
        if (name == cache + QLatin1StringView(".json") || name == cache + QLatin1StringView(".json.enc"))
            return true;
    }
    if (name == QLatin1StringView("tag_graph_v2.json") || name == QLatin1StringView("tag_styles_v2.json") ||
        name == QLatin1StringView("tag_styles.json"))
        return true;
    if (name == QLatin1StringView("derived_index.json") || name == QLatin1StringView("derived_index.enc.json"))
        return true;
    if (inner.contains(QLatin1StringView("/reminders/")) &&
        (!options.syncReminders || hasSegment(inner, QLatin1StringView("reminders/corrupted"))))
        return true;
    if (name == QLatin1StringView(".reminder_history.json") || name == QLatin1StringView("resource_registry_v1.json") ||
        name == QLatin1StringView("resource_registry_v1.enc.json"))
        return true;
    return false;
}

bool skipScanDir(const QString &vaultDir, const QString &relDir, const SkipOptions &options) {
    if (relDir.section(QLatin1Char('/'), -1) == QLatin1StringView("daveruznotesBackups"))
        return true;
    return skipPath(vaultDir, normalizedDir(vaultDir) + QLatin1Char('/') + relDir, options);
}

} // namespace zd::sync::paths
