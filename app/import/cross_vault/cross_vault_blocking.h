#pragma once
// Which unreadable attachments stop a note from leaving its vault: those its stored document
// refers to, by the reference collector or by their name (as written or percent-encoded)
// anywhere in the document's JSON text.
#include "utils/json_util.h"

#include <QString>
#include <QStringList>

namespace zd {

QStringList blockingUnreadable(const QString &noteId, const Json &document, const QStringList &unreadable);

} // namespace zd
