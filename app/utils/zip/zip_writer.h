#pragma once
// A small ZIP archive made in memory from named byte strings, each member stored with the
// time of writing and ordinary file permissions (rw-r--r--).
#include <QByteArray>
#include <QString>

#include <vector>

namespace zd {

struct ZipMemberBytes {
    QString name;
    QByteArray bytes;
};

// The archive's bytes, members in the given order; throws IoError when the library fails.
QByteArray zipInMemory(const std::vector<ZipMemberBytes> &members);

} // namespace zd
