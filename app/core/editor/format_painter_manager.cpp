/*
 * Holds what a format painter copied and moves it between three states: disarmed, armed for one
 * use, and armed and locked. Both ways of arming go through one private step that filters the
 * inline styles, replaces what was copied before and announces the change. A painted use comes
 * back through onApplied, which leaves a locked painter alone and otherwise disarms it. The flags
 * and the copied formats change before a callback runs, so a callback reads the new state.
 */
#include "core/editor/format_painter_manager.h"

#include "core/editor/inline_attributions.h"

#include <QStringList>

namespace zd {

FormatPainterManager::FormatPainterManager(Callback onDisarmed, Callback onChanged)
    : m_onDisarmed(std::move(onDisarmed)), m_onChanged(std::move(onChanged)) {}

// Arming while already armed replaces the copied formats and the lock flag without a disarm in
// between, so only m_onChanged runs. The result is true even when no style passes the filter and
// there is no block format.
bool FormatPainterManager::armWith(std::optional<BlockFormat> block, const folivane::AttributionSet &inlineStyles,
                                   bool locked) {
    folivane::AttributionSet kept;
    for (const auto &a : inlineStyles)
        if (isSupportedAttribution(a))
            kept.insert(a);
    m_copied = std::move(kept);
    m_block = std::move(block);
    m_armed = true;
    m_locked = locked;
    if (m_onChanged)
        m_onChanged();
    return true;
}

bool FormatPainterManager::arm(std::optional<BlockFormat> block, const folivane::AttributionSet &inlineStyles) {
    return armWith(std::move(block), inlineStyles, false);
}

bool FormatPainterManager::armLocked(std::optional<BlockFormat> block, const folivane::AttributionSet &inlineStyles) {
    return armWith(std::move(block), inlineStyles, true);
}

void FormatPainterManager::disarm() {
    // Also stops re-entry: the flag is already false when the callbacks run, so a callback that
    // calls disarm again returns here.
    if (!m_armed)
        return;
    m_armed = false;
    m_locked = false;
    m_copied = folivane::AttributionSet();
    m_block.reset();
    if (m_onChanged)
        m_onChanged();
    if (m_onDisarmed)
        m_onDisarmed();
}

void FormatPainterManager::onApplied() {
    if (!m_locked)
        disarm();
}

bool FormatPainterManager::isSupportedAttribution(const folivane::AttributionPtr &a) {
    if (!a)
        return false;
    // Styles that carry a value are matched by class, so any colour or scale passes; the others
    // are matched by name below.
    if (attrAs<FontScaleAttribution>(a) || attrAs<TextColorAttribution>(a) || attrAs<HighlightAttribution>(a))
        return true;
    const auto *named = folivane::attributionAs<folivane::NamedAttribution>(*a);
    if (!named)
        return false;
    static const QStringList ids{QStringLiteral("bold"),        QStringLiteral("italics"),
                                 QStringLiteral("underline"),   QStringLiteral("strikethrough"),
                                 QStringLiteral("inline_code"), QStringLiteral("superscript"),
                                 QStringLiteral("subscript"),   QStringLiteral("highlight"),
                                 QStringLiteral("text_color"),  QStringLiteral("font_size")};
    return ids.contains(named->name());
}

QString blockFormatDescription(const BlockFormat &f) {
    QString out = QStringLiteral("BlockFormat(") + f.nodeType;
    if (f.headingLevel)
        out += QStringLiteral(", heading: %1").arg(*f.headingLevel);
    if (!f.listType.isEmpty())
        out += QStringLiteral(", list: ") + f.listType;
    // A paragraph's indent is left out whatever its value: with no heading level or list type it
    // reads "BlockFormat(paragraph)".
    if (f.nodeType != QLatin1String("paragraph"))
        out += QStringLiteral(", indent: %1").arg(f.indent);
    return out + QLatin1Char(')');
}

QString FormatPainterManager::toString() const {
    QStringList inlineParts;
    for (const auto &a : m_copied)
        inlineParts << a->toString();
    auto flag = [](bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); };
    return QStringLiteral("FormatPainterManager(armed: ") + flag(m_armed) + QStringLiteral(", locked: ") +
           flag(m_locked) + QStringLiteral(", inline: [") + inlineParts.join(QStringLiteral(", ")) +
           QStringLiteral("], block: ") + (m_block ? blockFormatDescription(*m_block) : QStringLiteral("none")) +
           QLatin1Char(')');
}

} // namespace zd
