#pragma once
// Copy and paste of one decoration: inside the application from an in-memory copy, across
// windows and applications through the system clipboard as the text "daveruz-deco://"
// followed by the record's JSON. Pasting never fails towards the caller: anything that does
// not read gives none, and the caller goes on with its normal paste.
#include "core/decorations/decoration.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace zd {

// The system clipboard as plain text: read (none when there is no text or it cannot be read)
// and write (false when the write did not take).
struct DecorationSystemClipboard {
    std::function<std::optional<QString>()> readText;
    std::function<bool(const QString &)> writeText;
    // The application's clipboard.
    static DecorationSystemClipboard application();
};

class DecorationClipboard {
public:
    static constexpr const char *kPrefix = "daveruz-deco://";

    // The process-wide instance, made at first use.
    static DecorationClipboard &instance();

    // Keeps the record's JSON as the in-memory copy, then writes the text form to the system
    // clipboard (a failed write is logged; the in-memory copy stays).
    void copy(const Decoration &decoration);
    // A fresh record read from the in-memory copy; none before the first copy or when it does
    // not read.
    std::optional<Decoration> tryPaste() const;
    bool hasContent() const { return m_copied != nullptr; }
    // Reads the system clipboard's plain text; a record when it is the prefix followed by a
    // JSON object that reads as a decoration, else none.
    QCoro::Task<std::optional<Decoration>> tryPasteFromSystem();
    // The same decoding of a clipboard text.
    static std::optional<Decoration> decodeSystemText(const QString &text);

    // The clipboard reached (the application's until set); for tests.
    void setSystemClipboardForTesting(DecorationSystemClipboard clipboard) { m_system = std::move(clipboard); }
    void resetForTesting();

private:
    DecorationClipboard();

    std::shared_ptr<const Json> m_copied;
    DecorationSystemClipboard m_system;
};

} // namespace zd
