#include "services/reminders/vault_text_file.h"

#include "utils/errors.h"

#include <QFile>
#include <QtDebug>
#include <cstdio>
#include <unistd.h>

namespace zd {

QString readVaultTextFile(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw IoError(QStringLiteral("Cannot read %1: %2").arg(path, f.errorString()));
    return QString::fromUtf8(f.readAll());
}

void writeVaultTextFile(const QString &path, const QByteArray &bytes) {
    const QString tmp = path + QStringLiteral(".tmp");
    const auto fail = [&](const QString &what) {
        if (QFile::exists(tmp) && !QFile::remove(tmp))
            qWarning().noquote() << "[VaultTextFile] cannot remove the temporary file" << tmp;
        throw IoError(QStringLiteral("Cannot write %1: %2").arg(path, what));
    };
    QFile f(tmp);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail(f.errorString());
    if (f.write(bytes) != bytes.size() || !f.flush()) {
        const QString error = f.errorString();
        f.close();
        fail(error);
    }
    if (::fsync(f.handle()) != 0) {
        f.close();
        fail(QStringLiteral("fsync failed"));
    }
    f.close();
    // rename(2) replaces the target in one step.
    if (std::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(path).constData()) != 0)
        fail(QStringLiteral("rename failed"));
}

} // namespace zd
