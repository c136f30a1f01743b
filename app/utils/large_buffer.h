#pragma once
// Room for large byte buffers (tens of megabytes: a vault's derived record, its sealed box).
#include <QByteArray>

namespace zd {

// Reserves room for at least `bytes` in `out`, keeping what it holds. Room of several
// megabytes is backed by huge pages where the system offers them: filling fresh memory
// otherwise takes one page fault per 4 KiB, which can cost more than writing the bytes.
void reserveLargeBuffer(QByteArray &out, qsizetype bytes);

} // namespace zd
