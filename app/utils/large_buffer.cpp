#include "utils/large_buffer.h"

#include <QDebug>
#include <QString>
#include <cerrno>
#include <cstring>
#include <mutex>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace zd {

void reserveLargeBuffer(QByteArray &out, qsizetype bytes) {
    if (bytes <= out.capacity())
        return;
    out.reserve(bytes);
#ifdef __linux__
    constexpr quintptr kHugePage = quintptr(2) << 20;
    if (out.capacity() < qsizetype(2 * kHugePage))
        return;
    const quintptr at = reinterpret_cast<quintptr>(out.data());
    const quintptr begin = (at + quintptr(out.size()) + kHugePage - 1) & ~(kHugePage - 1);
    const quintptr end = (at + quintptr(out.capacity())) & ~(kHugePage - 1);
    if (end > begin && madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE) != 0) {
        // Only advice: the buffer is filled all the same, in small pages.
        const int error = errno;
        static std::once_flag logged;
        std::call_once(logged, [error] {
            qDebug().noquote() << QStringLiteral("[LargeBuffer] huge pages not available: %1")
                                      .arg(QString::fromLocal8Bit(std::strerror(error)));
        });
    }
#endif
}

} // namespace zd
