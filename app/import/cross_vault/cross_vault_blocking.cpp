/*
 * Narrows a note's unreadable attachments to those its document mentions, leaning towards blocking
 * whenever it cannot tell. The reference collector is asked first and the JSON text only for names
 * it did not report.
 */
#include "import/cross_vault/cross_vault_blocking.h"

// Apart from the transfer: the export's reference collector and the note package reader each
// name a format enumeration of their own.
#include "export/renderers/notes_package_renderer.h"
#include "utils/errors.h"

#include <QDebug>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <optional>
#include <typeinfo>

namespace zd {

QStringList blockingUnreadable(const QString &noteId, const Json &document, const QStringList &unreadable) {
    QSet<QString> referenced;
    try {
        referenced = collectReferencedAttachmentIds(document);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[CrossVaultTransfer] Reference collection failed for ") + noteId +
                                    QStringLiteral(" (") + QString::fromUtf8(typeid(e).name()) +
                                    QStringLiteral("); falling back to directory-wide check");
        return unreadable;
    }
    std::optional<QString> text;
    bool encodable = true;
    QStringList out;
    for (const QString &name : unreadable) {
        if (referenced.contains(name)) {
            out << name;
            continue;
        }
        // The text is made at most once, and only when some name needs it. After a failed dump it
        // is not tried again and the remaining names all block.
        if (!text && encodable) {
            try {
                text = dumpJsonString(document);
            } catch (const std::exception &e) {
                qWarning().noquote() << QStringLiteral("[CrossVaultTransfer] Primary JSON not encodable (") + QString::fromUtf8(typeid(e).name()) +
                                            QStringLiteral("); treating unreadable attachments as blocking");
                encodable = false;
            }
        }
        // The flag is tested first, since without it the text may be empty. "a b.png" is also
        // sought as "a%20b.png"; a hit inside a longer name counts too.
        if (!encodable || text->contains(name) ||
            text->contains(QString::fromLatin1(QUrl::toPercentEncoding(name))))
            out << name;
    }
    return out;
}

} // namespace zd
