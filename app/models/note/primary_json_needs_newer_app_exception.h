#pragma once
// Raised by the vault store when writing a note's stored document would drop content
// that only a newer version of the application understands. Nothing is written.
#include "models/note/writer_version_gate.h"
#include "utils/errors.h"

#include <QString>

namespace zd {

class PrimaryJsonNeedsNewerAppException : public StateError {
public:
    PrimaryJsonNeedsNewerAppException(QString noteId, WriterGateVerdict verdict);

    const QString &noteId() const noexcept { return m_noteId; }
    const WriterGateVerdict &verdict() const noexcept { return m_verdict; }
    // "PrimaryJsonNeedsNewerAppException(note=<id>, <verdict text>)"
    QString toString() const { return message(); }

private:
    QString m_noteId;
    WriterGateVerdict m_verdict;
};

} // namespace zd
