// Bytes read as a portable notes package: the archive, the partial index, the notes, their
// attachments, the decorations and the tag hierarchy manifest. The reader either refuses the
// package with one of its errors or answers notes that hold what it promises.
#include "import/notes_package_reader.h"

#include <QCryptographicHash>

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    zd::NotesPackageLimits limits;
    limits.maxEntries = 200;
    limits.maxEntryBytes = 1 << 20;
    limits.maxTotalBytes = 4 << 20;
    try {
        const zd::ParsedNotesPackage parsed = zd::parseNotesPackage(bytes, QStringLiteral("1.0.0"), limits);
        qint64 held = 0;
        for (const zd::ParsedNote &note : parsed.notes) {
            check(note.primaryJson.has_value() != note.markdown.has_value());
            for (const auto &[key, attachment] : note.attachments) {
                check(!key.isEmpty());
                held += attachment.size();
            }
        }
        for (const auto &[hash, image] : parsed.decorations) {
            check(QString::fromLatin1(QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex()) == hash);
            held += image.size();
        }
        check(parsed.skipped >= 0 && held <= qint64(parsed.notes.size() + 1) * limits.maxTotalBytes);
    } catch (const zd::ZdError &) {
        // Refused: a package error, a version too new, or a value of the wrong type.
    }
    return 0;
}
