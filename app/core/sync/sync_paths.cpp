/*
 * Decides from the text of a path whether it may name a file in the vault and whether sync leaves
 * it out. The skip tests all end in skipInner, which expects the part inside the vault with a
 * leading "/": skipPath cuts it from an absolute path, skipRelPath builds it from a relative one,
 * and the folder tests reuse those two. isSafeRelPath and isLocalScanExcluded are separate
 * questions, so a path can pass one test and fail another. Comparisons are case-sensitive and no
 * state is kept between calls.
 */
#include "core/sync/sync_paths.h"

#include <QDir>
#include <QStringList>
#include <QVarLengthArray>

#include <array>

namespace zd::sync::paths {
namespace {

// Whether "/" + segment is followed by "/" or the end somewhere in the path.
bool hasSegment(QStringView path, QLatin1StringView segment) {
    qsizetype from = 0;
    while (true) {
        const qsizetype at = path.indexOf(segment, from);
        if (at < 0)
            return false;
        const qsizetype end = at + segment.size();
        if (at > 0 && path.at(at - 1) == QLatin1Char('/') && (end == path.size() || path.at(end) == QLatin1Char('/')))
            return true;
        // Going on one character after a failed match finds a later, proper one: in
        // "/reminders/corrupted2/reminders/corrupted" the first hit is followed by "2" and only
        // the second one counts.
        from = at + 1;
    }
}

// A relative path with no empty, "." or ".." segment lies strictly inside its folder.
bool plainlyInside(QStringView rel) {
    qsizetype start = 0;
    // The bound includes the size itself, so that the empty segment after a trailing slash is
    // seen: "a/" gives "a", then an empty segment at position 2, and is refused. An empty path is
    // refused in the same way.
    while (start <= rel.size()) {
        qsizetype end = rel.indexOf(QLatin1Char('/'), start);
        if (end < 0)
            end = rel.size();
        const QStringView segment = rel.sliced(start, end - start);
        if (segment.isEmpty() || segment == QLatin1StringView(".") || segment == QLatin1StringView(".."))
            return false;
        start = end + 1;
    }
    return true;
}

} // namespace

QString normalizedDir(const QString &dir) {
    QString d = QDir::cleanPath(QDir(dir).absolutePath());
    // The length test leaves the root folder "/" as it is instead of reducing it to an empty
    // string.
    while (d.size() > 1 && d.endsWith(QLatin1Char('/')))
        d.chop(1);
    return d;
}

bool isSafeRelPath(const QString &vaultDir, const QString &rel) {
    if (rel.trimmed().isEmpty())
        return false;
    if (rel.startsWith(QLatin1Char('/')) || rel.contains(QLatin1Char('\\')))
        return false;
    // A letter followed by a colon, as in "C:x", reads as a drive on Windows and would not stay
    // relative there, so it is refused on every platform.
    if (rel.size() >= 2 && rel.at(1) == QLatin1Char(':') && rel.at(0).isLetter())
        return false;
    // The usual path needs no joining and no look at the vault folder; only one with an empty, "."
    // or ".." segment goes on to the normalised comparison.
    if (plainlyInside(rel))
        return true;
    const QString root = normalizedDir(vaultDir);
    const QString joined = QDir::cleanPath(root + QLatin1Char('/') + rel);
    // The root folder already ends in "/", and adding another would give a prefix that no cleaned
    // path has. The size test below is needed for this case: with the vault at "/", the path
    // "a/.." becomes "/", which equals the prefix but names no file.
    const QString prefix = root == QLatin1String("/") ? root : root + QLatin1Char('/');
    return joined.startsWith(prefix) && joined.size() > prefix.size();
}

bool isLocalScanExcluded(const QString &rel) {
    if (rel.startsWith(QLatin1StringView(".sync/")) || rel.startsWith(QLatin1StringView(".keyguard/")))
        return true;
    static const std::array<QLatin1StringView, 5> reserved{
        QLatin1StringView("vault.meta.json"), QLatin1StringView("mk.json"), QLatin1StringView("index.json.enc"),
        QLatin1StringView("index.json"), QLatin1StringView("vault_meta.enc")};
    // The names match whole relative paths, so they apply at the vault root only: "notes/mk.json"
    // passes here, and skipInner catches it by its file name instead.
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
    if (abs.startsWith(root + QLatin1Char('/')))
        return skipInner(QStringView(abs).sliced(root.size()), options);
    // A path that does not start with the vault folder is tested whole, so folder names above it
    // count as well.
    return skipInner(abs, options);
}

bool skipRelPath(const QString &rel, const SkipOptions &options) {
    if (!plainlyInside(rel))
        return true;
    // "/" + rel, on the stack for the usual lengths: asked once per path of every merge.
    QVarLengthArray<QChar, 256> inner;
    // The leading slash makes the first folder look like any deeper one to skipInner. Only a path
    // longer than 255 characters needs heap memory.
    inner.reserve(rel.size() + 1);
    inner.append(QLatin1Char('/'));
    inner.append(rel.constData(), rel.size());
    return skipInner(QStringView(inner.constData(), inner.size()), options);
}

bool skipsEveryFileBelow(const QString &relDir, const SkipOptions &options) {
    // These are the folders whose contents isLocalScanExcluded leaves out. The bare names are
    // compared too, since relDir comes without a trailing slash and the prefixes alone would miss
    // the folder itself.
    if (relDir == QLatin1StringView(".sync") || relDir == QLatin1StringView(".keyguard") ||
        relDir.startsWith(QLatin1StringView(".sync/")) || relDir.startsWith(QLatin1StringView(".keyguard/")))
        return true;
    // A file name that no name test skips: what skips it comes from the folders alone, and
    // every other file below them shares those folders.
    return skipRelPath(relDir + QStringLiteral("/x"), options);
}

bool skipInner(QStringView inner, const SkipOptions &options) {
    const qsizetype slash = inner.lastIndexOf(QLatin1Char('/'));
    const QStringView name = slash < 0 ? inner : inner.sliced(slash + 1);

    // Folder names anywhere in the path (the last segment included), in one pass.
    static const std::array<QLatin1StringView, 10> folders{
        QLatin1StringView("daveruznotesBackups"), QLatin1StringView("draft"),     QLatin1StringView("derived"),
        QLatin1StringView("thumbnails"),          QLatin1StringView("logs"),      QLatin1StringView("temp"),
        QLatin1StringView("conflicts"),           QLatin1StringView("history"),   QLatin1StringView("chat"),
        QLatin1StringView("vmrk")};
    bool inReminders = false;
    // Each turn starts at a slash and takes the segment up to the next one: "/a/logs/x.md" gives
    // "a", then "logs", which ends the search. Whole segments are compared, so "logs2" is not
    // skipped.
    for (qsizetype start = inner.indexOf(QLatin1Char('/')); start >= 0 && start < inner.size();) {
        qsizetype end = inner.indexOf(QLatin1Char('/'), start + 1);
        const bool last = end < 0;
        if (last)
            end = inner.size();
        const QStringView segment = inner.sliced(start + 1, end - start - 1);
        for (const auto &folder : folders) {
            if (segment.size() == folder.size() && segment == folder)
                return true;
        }
        // The last segment does not count, because a file that is merely called "reminders" is not
        // inside such a folder.
        if (!last && segment == QLatin1StringView("reminders"))
            inReminders = true;
        if (last)
            break;
        start = end;
    }
    // From here on the tests mostly look at the last segment alone: "/a/.x" is skipped by this
    // one, while "/.a/x" is not.
    if (name.startsWith(QLatin1Char('.')))
        return true;
    if (name.endsWith(QLatin1StringView(".tmp")) || name.endsWith(QLatin1StringView(".part")))
        return true;
    if (name.contains(QLatin1StringView(".enc.bak.")) || name.contains(QLatin1StringView(".__tmp__")))
        return true;
    if (name.endsWith(QLatin1StringView(".before_conflict_resolve")))
        return true;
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
        if (name.startsWith(cache)) {
            // What follows the cache name must be exactly one of the two endings. "tag_usage.json"
            // is skipped, but "tag_usage_old.json" leaves "_old.json" and travels.
            const QStringView rest = name.sliced(cache.size());
            if (rest == QLatin1StringView(".json") || rest == QLatin1StringView(".json.enc"))
                return true;
        }
    }
    if (name == QLatin1StringView("tag_graph_v2.json") || name == QLatin1StringView("tag_styles_v2.json") ||
        name == QLatin1StringView("tag_styles.json"))
        return true;
    if (name == QLatin1StringView("derived_index.json") || name == QLatin1StringView("derived_index.enc.json"))
        return true;
    // Reminder files stay behind unless the option lets them travel, and even then the ones below
    // "reminders/corrupted" do not.
    if (inReminders &&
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
    // The folder is tested as if it were a file, so its own name is the last segment and the
    // file-name rules apply to it too: a folder called ".cache" is not entered.
    return skipPath(vaultDir, normalizedDir(vaultDir) + QLatin1Char('/') + relDir, options);
}

} // namespace zd::sync::paths
