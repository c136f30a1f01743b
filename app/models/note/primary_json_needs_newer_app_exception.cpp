/*
 * Builds the message from the note id and verdict first, in the base class, before both are moved
 * into the members.
 */
#include "models/note/primary_json_needs_newer_app_exception.h"

namespace zd {

PrimaryJsonNeedsNewerAppException::PrimaryJsonNeedsNewerAppException(QString noteId, WriterGateVerdict verdict)
    : StateError(QStringLiteral("PrimaryJsonNeedsNewerAppException(note=") + noteId + QStringLiteral(", ") +
                 verdict.toString() + QLatin1Char(')')),
      m_noteId(std::move(noteId)), m_verdict(std::move(verdict)) {}

} // namespace zd
