#include "services/vault/attachment_ids.h"

#include "core/crypto/crypto.h"

#include <QRegularExpression>

namespace zd {

QString storageExtensionFor(const QString &fileName) {
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return {};
    const QString ext = fileName.mid(dot + 1).toLower();
    static const QRegularExpression valid(QStringLiteral("^[a-z0-9]{1,10}$"));
    if (!valid.match(ext).hasMatch() || ext.contains(QStringLiteral("vmrk")))
        return {};
    return ext == QLatin1String("md") ? QStringLiteral("markdown") : ext;
}

QString newAttachmentResourceId(const QString &fileName) {
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz234567";
    QString body;
    do {
        body.clear();
        const QByteArray random = crypto::randomBytes(16);
        for (char c : random)
            body.append(QLatin1Char(alphabet[static_cast<unsigned char>(c) % 32])); // 256 is a multiple of 32
    } while (body.contains(QStringLiteral("vmrk")));
    const QString ext = storageExtensionFor(fileName);
    return QStringLiteral("f_") + body + (ext.isEmpty() ? QString() : QLatin1Char('.') + ext);
}

bool isOpaqueAttachmentResourceId(const QString &name) {
    static const QRegularExpression patterns(QStringLiteral(
        R"(^(f_[a-z2-7]{16}(\.[a-z0-9]{1,10})?|qx_clip_\d{6,}(\.[A-Za-z0-9]{1,10})?|deck_\d{6,}(\.[A-Za-z0-9]{1,10})?|)"
        R"(res_ink_[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12})$)"));
    return patterns.match(name).hasMatch();
}

QString resourceIdFromLegacyStoragePath(const QString &value) {
    if (!value.endsWith(QStringLiteral(".enc")) ||
        !(value.contains(QLatin1Char('/')) || value.contains(QLatin1Char('\\'))))
        return value;
    QString last = value;
    last.replace(QLatin1Char('\\'), QLatin1Char('/'));
    last = last.section(QLatin1Char('/'), -1);
    return last.chopped(4);
}

} // namespace zd
