// Fuzz entry point: any bytes as what a note file holds once decrypted: a stored note
// document, or the older note text. A document's writer gate is read, and writing the
// same document over itself never counts as dropping newer content; an older text read
// and written again reads back to the same metadata and body.
#include "fuzz_quiet.h"

#include "core/tags/tag_service.h"
#include "models/note/legacy_note_text.h"
#include "models/note/note_document.h"
#include "models/note/writer_version_gate.h"
#include "utils/json_util.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <exception>

using namespace zd;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::silenceLogs();
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString self = QStringLiteral("1.0.0");

    if (const std::optional<Json> document = parseJson(bytes)) {
        const WriterGateVerdict verdict = inspectPrimaryJson(*document, self);
        (void)verdict.needsNewerApp();
        (void)verdict.toString();
        if (writeWouldDropNewerContent(*document, *document, self))
            fuzz::broken("writing a stored document over itself counts as dropping content");
        (void)parseTagCreatedAt(*document);
        (void)unknownPrimaryMetaKeys(*document);
    }

    // The older note text (a header between "---" lines, then the body): what is read is
    // written again, and that header reads back to the same metadata. The body read back
    // begins with the line breaks after the closing dashes, which the form keeps with it.
    const QString text = QString::fromUtf8(bytes);
    const qint64 now = 1'700'000'000'000;
    const std::unique_ptr<NoteEntry> first = parseLegacyNote(QStringLiteral("note.md"), text, TagService::instance(), now);
    const QString written = serializeLegacyNote(first->meta(), first->body(), TagService::instance());
    const std::unique_ptr<NoteEntry> second = parseLegacyNote(QStringLiteral("note.md"), written, TagService::instance(), now);
    if (serializeLegacyNote(second->meta(), first->body(), TagService::instance()) != written)
        fuzz::broken("an older note text's header does not read back to the same metadata");
    if (second->body() != QStringLiteral("\n\n") + first->body())
        fuzz::broken("an older note text's body does not read back after its header");
    return 0;
}
