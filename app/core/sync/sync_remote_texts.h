/*
 * Declares functions that each return a finished message, with counts, names and reasons already
 * filled in, so that code reading the remote catalogue needs to know neither the placeholders nor
 * the table the texts come from.
 */
#pragma once
// The notices of reading the remote catalogue, in the application's language.
#include <QString>

namespace zd::sync::remotetexts {

QString indexMissing();
QString indexIncompatible();
QString indexDecodeFailed(const QString &why);
QString indexPlainAfterSealed();
QString falselyEmpty(qsizetype files);
QString probeFailed(const QString &probe, const QString &why);
QString scanFound(qsizetype files);
QString scanIncomplete();
QString depthLimit(const QString &dir);
QString listedIncompletely(const QString &dir);
QString copyPlainIgnored(const QString &name);
QString copyUndecodable(const QString &name, const QString &why);
QString copyWithoutCatalogue(const QString &name);
QString copiesFolded(qsizetype copies);
QString copiesUnreadable(const QString &why);

} // namespace zd::sync::remotetexts
