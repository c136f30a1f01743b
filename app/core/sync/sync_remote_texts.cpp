#include "core/sync/sync_remote_texts.h"

#include "core/sync/sync_texts.h"

namespace zd::sync::remotetexts {
namespace {
QString filesDe(qsizetype n) {
    return n == 1 ? QStringLiteral("1 Datei") : QStringLiteral("%1 Dateien").arg(n);
}
} // namespace

QString indexMissing() {
    return localized(QStringLiteral("[Sync] Remote index.json does not exist, falling back to directory scan"),
                     QStringLiteral("[Sync] Entfernte index.json existiert nicht, Verzeichnisscan wird verwendet"),
                     QStringLiteral("[Sync] 远端 index.json 不存在，改用目录扫描"));
}

QString indexIncompatible() {
    return localized(
        QStringLiteral("[Sync] Remote index.json format incompatible (no 'files' field), falling back to directory scan"),
        QStringLiteral("[Sync] Format der entfernten index.json inkompatibel (kein Feld 'files'), Verzeichnisscan wird "
                       "verwendet"),
        QStringLiteral("[Sync] 远端 index.json 格式不兼容（缺少 'files' 字段），改用目录扫描"));
}

QString indexDecodeFailed(const QString &why) {
    return localized(QStringLiteral("[Sync] Remote index.json decode failed: %1, falling back to directory scan"),
                     QStringLiteral("[Sync] Entfernte index.json konnte nicht dekodiert werden: %1, Verzeichnisscan wird "
                                    "verwendet"),
                     QStringLiteral("[Sync] 远端 index.json 解码失败：%1，改用目录扫描"))
        .arg(why);
}

QString indexPlainAfterSealed() {
    return localized(QStringLiteral("[Sync] Remote index.json is not encrypted although it was before, falling back to "
                                    "directory scan"),
                     QStringLiteral("[Sync] Entfernte index.json ist unverschlüsselt, obwohl sie zuvor verschlüsselt war, "
                                    "Verzeichnisscan wird verwendet"),
                     QStringLiteral("[Sync] 远端 index.json 此前已加密，现在却是明文，改用目录扫描"));
}

QString falselyEmpty(qsizetype files) {
    return localized(QStringLiteral("[Sync] Remote index.json appears falsely empty; scan found %1 files, will rebuild the "
                                    "index automatically")
                         .arg(files),
                     QStringLiteral("[Sync] Entfernte index.json scheint fälschlich leer; der Scan fand %1, der Index "
                                    "wird automatisch neu aufgebaut")
                         .arg(filesDe(files)),
                     QStringLiteral("[Sync] 远端 index.json 似乎被误清空；扫描发现 %1 个文件，将自动重建索引").arg(files));
}

QString probeFailed(const QString &probe, const QString &why) {
    return localized(QStringLiteral("[Sync] Scan remote %1/ failed: %2"),
                     QStringLiteral("[Sync] Scan von entfernt %1/ fehlgeschlagen: %2"),
                     QStringLiteral("[Sync] 扫描远端 %1/ 失败：%2"))
        .arg(probe, why);
}

QString scanFound(qsizetype files) {
    return localized(QStringLiteral("[Sync] Directory scan found %1 files (index.json missing or incompatible)").arg(files),
                     QStringLiteral("[Sync] Verzeichnisscan fand %1 (index.json fehlt oder ist inkompatibel)")
                         .arg(filesDe(files)),
                     QStringLiteral("[Sync] 目录扫描发现 %1 个文件（index.json 缺失或不兼容）").arg(files));
}

QString scanIncomplete() {
    return localized(QStringLiteral("[Sync] The remote directory scan is incomplete — deletions are deferred until the "
                                    "remote can be listed in full"),
                     QStringLiteral("[Sync] Der entfernte Verzeichnisscan ist unvollständig — Löschungen werden "
                                    "zurückgestellt, bis das Ziel vollständig gelistet werden kann"),
                     QStringLiteral("[Sync] 远端目录扫描不完整——删除将推迟到远端可以完整列出时"));
}

QString depthLimit(const QString &dir) {
    return localized(QStringLiteral("[Sync] Remote scan stopped at the depth limit under %1/ — treating that subtree as "
                                    "unknown, not as empty"),
                     QStringLiteral("[Sync] Entfernter Scan hielt an der Tiefengrenze unter %1/ an — dieser Teilbaum gilt "
                                    "als unbekannt, nicht als leer"),
                     QStringLiteral("[Sync] 远端扫描在 %1/ 下达到深度上限——该子树视为未知，而非为空"))
        .arg(dir);
}

QString listedIncompletely(const QString &dir) {
    return localized(QStringLiteral("[Sync] Remote %1/ could not be listed completely — treating it as unknown, not as "
                                    "empty"),
                     QStringLiteral("[Sync] Entfernt %1/ konnte nicht vollständig gelistet werden — gilt als unbekannt, "
                                    "nicht als leer"),
                     QStringLiteral("[Sync] 无法完整列出远端 %1/——视为未知，而非为空"))
        .arg(dir);
}

QString copyPlainIgnored(const QString &name) {
    return localized(QStringLiteral("[Sync] Remote %1 is not encrypted; ignored"),
                     QStringLiteral("[Sync] Entfernt %1 ist unverschlüsselt; ignoriert"),
                     QStringLiteral("[Sync] 远端 %1 未加密；已忽略"))
        .arg(name);
}

QString copyUndecodable(const QString &name, const QString &why) {
    return localized(QStringLiteral("[Sync] Remote %1 could not be decoded (%2); left in place"),
                     QStringLiteral("[Sync] Entfernt %1 konnte nicht dekodiert werden (%2); belassen"),
                     QStringLiteral("[Sync] 无法解码远端 %1（%2）；保留原处"))
        .arg(name, why);
}

QString copyWithoutCatalogue(const QString &name) {
    return localized(QStringLiteral("[Sync] Remote %1 has no catalogue; left in place"),
                     QStringLiteral("[Sync] Entfernt %1 enthält keinen Katalog; belassen"),
                     QStringLiteral("[Sync] 远端 %1 没有文件目录；保留原处"))
        .arg(name);
}

QString copiesFolded(qsizetype copies) {
    return localized(QStringLiteral("[Sync] Folded %1 cloud-drive copies of index.json into the remote index").arg(copies),
                     copies == 1
                         ? QStringLiteral("[Sync] 1 Cloud-Kopie der index.json in den entfernten Index übernommen")
                         : QStringLiteral("[Sync] %1 Cloud-Kopien der index.json in den entfernten Index übernommen")
                               .arg(copies),
                     QStringLiteral("[Sync] 已将 %1 个云盘 index.json 副本合并进远端索引").arg(copies));
}

QString copiesUnreadable(const QString &why) {
    return localized(QStringLiteral("[Sync] Remote index copies could not be read: %1"),
                     QStringLiteral("[Sync] Entfernte Index-Kopien konnten nicht gelesen werden: %1"),
                     QStringLiteral("[Sync] 无法读取远端索引副本：%1"))
        .arg(why);
}

} // namespace zd::sync::remotetexts
