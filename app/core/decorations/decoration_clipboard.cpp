#include "core/decorations/decoration_clipboard.h"

#include "core/clipboard/clipboard_port.h"
#include "utils/errors.h"

#include <QDebug>

#include <nlohmann/json.hpp>

namespace zd {

DecorationClipboard &DecorationClipboard::instance() {
    static DecorationClipboard clipboard;
    return clipboard;
}

ClipboardPort &DecorationClipboard::port() {
    if (m_port)
        return *m_port;
    if (!m_ownPort)
        m_ownPort = std::make_unique<QtClipboardPort>();
    return *m_ownPort;
}

void DecorationClipboard::resetForTesting() {
    m_copied.reset();
    m_port = nullptr;
}

void DecorationClipboard::copy(const Decoration &decoration) {
    m_copied = std::make_shared<const Json>(decoration.toJson());
    const QString text = QLatin1String(kPrefix) + QString::fromStdString(m_copied->dump());
    if (!port().writeText(text))
        qWarning().noquote() << "[DecoClipboard] The system clipboard did not take the copied decoration"
                             << decoration.id << "; pasting inside the application still works";
}

std::optional<Decoration> DecorationClipboard::tryPaste() const {
    if (!m_copied)
        return std::nullopt;
    try {
        // A copy of the kept object, so every paste yields a fresh record.
        const Json copy = *m_copied;
        return Decoration::fromJson(copy);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[DecoClipboard] The copied decoration does not read:" << errorMessage(e);
        return std::nullopt;
    }
}

std::optional<Decoration> DecorationClipboard::decodeSystemText(const QString &text) {
    const QLatin1String prefix(kPrefix);
    if (!text.startsWith(prefix, Qt::CaseSensitive))
        return std::nullopt;
    const std::string body = text.mid(prefix.size()).toStdString();
    const Json json = Json::parse(body, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        qWarning().noquote() << "[DecoClipboard] The clipboard's decoration text is not a JSON object";
        return std::nullopt;
    }
    try {
        return Decoration::fromJson(json);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[DecoClipboard] The clipboard's decoration does not read:" << errorMessage(e);
        return std::nullopt;
    }
}

QCoro::Task<std::optional<Decoration>> DecorationClipboard::tryPasteFromSystem() {
    std::unique_ptr<QMimeData> data = port().read();
    if (!data)
        co_return std::nullopt;
    const QString text = plainTextFromMimeData(*data);
    if (text.isEmpty())
        co_return std::nullopt;
    co_return decodeSystemText(text);
}

} // namespace zd
