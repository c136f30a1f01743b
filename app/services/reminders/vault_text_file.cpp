#include "services/reminders/vault_text_file.h"

#include "utils/atomic_file.h"
#include "utils/errors.h"

#include <QFile>
#include <QtDebug>

namespace zd {

QString readVaultTextFile(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw IoError(QStringLiteral("Cannot read %1: %2").arg(path, f.errorString()));
    return QString::fromUtf8(f.readAll());
}

void writeVaultTextFile(const QString &path, const QByteArray &bytes) {
    try {
        writeFileAtomic(path, bytes);
    } catch (const IoError &) {
        // The temporary sibling of a write that failed goes; the target stays as it was.
        const QString tmp = atomicTempSibling(path);
        if (QFile::exists(tmp) && !QFile::remove(tmp))
            qWarning().noquote() << "[VaultTextFile] cannot remove the temporary file" << tmp;
        throw;
    }
}

} // namespace zd
