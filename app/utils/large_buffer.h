#pragma once
// Room for large byte buffers (tens of megabytes: a vault's derived record, its sealed box).
#include <QByteArray>
#include <QString>

namespace zd {

// Reserves room for at least `bytes` in `out`, keeping what it holds. Room of several
// megabytes is backed by huge pages where the system offers them: filling fresh memory
// otherwise takes one page fault per 4 KiB, which can cost more than writing the bytes.
void reserveLargeBuffer(QByteArray &out, qsizetype bytes);
// The same for room of at least `characters` in `out`.
void reserveLargeBuffer(QString &out, qsizetype characters);
// A copy of `text` in room made as above (a long pasted line read back into its node).
QString largeStringCopy(QStringView text);

} // namespace zd
