/*
 * Builds the messages about reading the remote catalogue from the shared text table behind
 * texts(). Texts with names or reasons come back with placeholders that are filled here, while
 * counts are handed to the table's own function. Nothing is logged or stored; the caller decides
 * where a message goes.
 */
#include "core/sync/sync_remote_texts.h"

#include "core/sync/sync_texts.h"

namespace zd::sync::remotetexts {

QString indexMissing() {
    return texts()->core_sync_sync_remote_index_json_does();
}

QString indexIncompatible() {
    return texts()->core_sync_sync_remote_index_json_format();
}

QString indexDecodeFailed(const QString &why) {
    return texts()->core_sync_sync_remote_index_json_decode()
        .arg(why);
}

QString indexPlainAfterSealed() {
    return texts()->core_sync_sync_remote_index_json_is();
}

QString falselyEmpty(qsizetype files) {
    return texts()->core_sync_falsely_empty(files);
}

QString probeFailed(const QString &probe, const QString &why) {
    // Both values go into one arg call, which replaces the placeholders in a single pass. With two
    // chained calls a "%2" inside the probe's text would be taken for a placeholder.
    return texts()->core_sync_sync_scan_remote_1_failed()
        .arg(probe, why);
}

QString scanFound(qsizetype files) {
    return texts()->core_sync_scan_found(files);
}

QString scanIncomplete() {
    return texts()->core_sync_sync_the_remote_directory_scan();
}

QString depthLimit(const QString &dir) {
    return texts()->core_sync_sync_remote_scan_stopped_at()
        .arg(dir);
}

QString listedIncompletely(const QString &dir) {
    return texts()->core_sync_sync_remote_1_could_not()
        .arg(dir);
}

QString copyPlainIgnored(const QString &name) {
    return texts()->core_sync_sync_remote_1_is_not()
        .arg(name);
}

QString copyUndecodable(const QString &name, const QString &why) {
    // Filled in one pass as well, since a file name may itself contain a percent sign and a digit.
    return texts()->core_sync_sync_remote_1_could_not_2()
        .arg(name, why);
}

QString copyWithoutCatalogue(const QString &name) {
    return texts()->core_sync_sync_remote_1_has_no()
        .arg(name);
}

QString copiesFolded(qsizetype copies) {
    return texts()->core_sync_copies_folded(copies);
}

QString copiesUnreadable(const QString &why) {
    return texts()->core_sync_sync_remote_index_copies_could()
        .arg(why);
}

} // namespace zd::sync::remotetexts
