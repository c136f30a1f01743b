#pragma once
// Raised by the vault store when writing a note's stored document would drop content
// that only a newer version of the application understands. Nothing is written.
#include "core/derived/writer_version_gate.h"
#include "utils/errors.h"

#include <QString>

namespace zd {

class PrimaryJsonNeedsNewerAppException : public StateError {
public:
    PrimaryJsonNeedsNewerAppException(QString noteId, WriterGateVerdict verdict);

    const QString &noteId() const noexcept { return noteId_; }
    const WriterGateVerdict &verdict() const noexcept { return verdict_; }
    // "PrimaryJsonNeedsNewerAppException(note=<id>, <verdict text>)"
    QString toString() const { return message(); }

private:
    QString noteId_;
    WriterGateVerdict verdict_;
};

} // namespace zd
