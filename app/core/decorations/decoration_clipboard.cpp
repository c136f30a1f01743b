/*
 * Holds one copied decoration as JSON and mirrors it as prefixed text through two replaceable
 * clipboard functions. copy fills both places; tryPaste reads the JSON in memory alone, while
 * tryPasteFromSystem hands the clipboard's text to decodeSystemText. Both ways end in
 * Decoration::fromJson, and a std::exception from it is logged and turned into nullopt.
 */
#include "core/decorations/decoration_clipboard.h"

#include "utils/errors.h"

#include <QClipboard>
#include <QDebug>
#include <QGuiApplication>
#include <QMimeData>

#include <nlohmann/json.hpp>

namespace zd {

DecorationClipboard &DecorationClipboard::instance() {
    static DecorationClipboard clipboard;
    return clipboard;
}

DecorationSystemClipboard DecorationSystemClipboard::application() {
    DecorationSystemClipboard c;
    c.readText = []() -> std::optional<QString> {
        QClipboard *clipboard = QGuiApplication::clipboard();
        const QMimeData *data = clipboard ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
        if (!data || !data->hasText())
            return std::nullopt;
        return data->text();
    };
    c.writeText = [](const QString &text) {
        QClipboard *clipboard = QGuiApplication::clipboard();
        if (!clipboard)
            return false;
        clipboard->setText(text, QClipboard::Clipboard);
        // setText reports nothing, so reading the text back is what tells whether the write took.
        return clipboard->text(QClipboard::Clipboard) == text;
    };
    return c;
}

DecorationClipboard::DecorationClipboard() : m_system(DecorationSystemClipboard::application()) {}

void DecorationClipboard::resetForTesting() {
    // The instance lives as long as the process, so a copy or a replaced clipboard would otherwise
    // carry over into the next test.
    m_copied.reset();
    m_system = DecorationSystemClipboard::application();
}

void DecorationClipboard::copy(const Decoration &decoration) {
    // Set before the system write, so a failure there leaves tryPaste working.
    m_copied = std::make_shared<const Json>(decoration.toJson());
    const QString text = QLatin1String(kPrefix) + QString::fromStdString(m_copied->dump());
    if (!m_system.writeText || !m_system.writeText(text))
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
    // Drops the prefix's 15 characters, so the parser gets text that starts right at the JSON.
    const std::string body = text.mid(prefix.size()).toStdString();
    // With exceptions off, malformed text comes back as a discarded value, which the check below
    // catches together with arrays, numbers and other non-objects.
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
    const std::optional<QString> text = m_system.readText ? m_system.readText() : std::nullopt;
    if (!text || text->isEmpty())
        co_return std::nullopt;
    co_return decodeSystemText(*text);
}

} // namespace zd
