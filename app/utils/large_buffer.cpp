/*
 * Grows a QByteArray or QString and then asks Linux to back the still unwritten part with huge
 * pages. Both overloads do nothing when the capacity already suffices; otherwise they reserve
 * first and pass the resulting address and capacity on in bytes. The copy helper reserves before
 * appending, so its text lands in room already advised.
 */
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

namespace {

// Advises huge pages for the unwritten room [used, capacity) of a buffer at `at`, in bytes.
void adviseHugePages(const void *at, qsizetype used, qsizetype capacity) {
#ifdef __linux__
    constexpr quintptr kHugePage = quintptr(2) << 20;
    if (capacity < qsizetype(2 * kHugePage))
        return;
    const quintptr start = reinterpret_cast<quintptr>(at);
    // Start rounds up and end rounds down to 2 MiB, so the advice covers whole pages inside the
    // buffer. An empty 6 MiB buffer starting 1 MiB past a boundary gets 4 MiB advised.
    const quintptr begin = (start + quintptr(used) + kHugePage - 1) & ~(kHugePage - 1);
    const quintptr end = (start + quintptr(capacity)) & ~(kHugePage - 1);
    if (end > begin && madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE) != 0) {
        // Only advice: the buffer is filled all the same, in small pages.
        const int error = errno;
        static std::once_flag logged;
        std::call_once(logged, [error] {
            qDebug().noquote() << QStringLiteral("[LargeBuffer] huge pages not available: %1")
                                      .arg(QString::fromLocal8Bit(std::strerror(error)));
        });
    }
#else
    Q_UNUSED(at);
    Q_UNUSED(used);
    Q_UNUSED(capacity);
#endif
}

} // namespace

void reserveLargeBuffer(QByteArray &out, qsizetype bytes) {
    if (bytes <= out.capacity())
        return;
    out.reserve(bytes);
    adviseHugePages(out.constData(), out.size(), out.capacity());
}

void reserveLargeBuffer(QString &out, qsizetype characters) {
    if (characters <= out.capacity())
        return;
    out.reserve(characters);
    // QString counts UTF-16 units, the advice counts bytes.
    adviseHugePages(out.constData(), out.size() * qsizetype(sizeof(QChar)), out.capacity() * qsizetype(sizeof(QChar)));
}

QString largeStringCopy(QStringView text) {
    QString out;
    reserveLargeBuffer(out, text.size());
    out.append(text);
    return out;
}

} // namespace zd
