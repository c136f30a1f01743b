#pragma once
// The state of the rich editor's format painter: disarmed, armed for one use, or armed and
// locked (it stays armed after each use). It keeps the copied inline styles and block format
// and tells its owner of every change; reading the format at the caret and painting it are
// the editor's.
#include "core/editor/editor_formatting.h"

#include "folivane/model/attribution.h"

#include <QString>

#include <functional>
#include <optional>

namespace zd {

class FormatPainterManager {
public:
    using Callback = std::function<void()>;
    // `onDisarmed` runs after a disarm, `onChanged` after every arm and disarm (before
    // `onDisarmed`); either may be empty.
    FormatPainterManager(Callback onDisarmed, Callback onChanged);

    // Arms for one use with the supported part of `inline` and the block format.
    bool arm(std::optional<BlockFormat> block, const folivane::AttributionSet &inlineStyles);
    // The same, locked.
    bool armLocked(std::optional<BlockFormat> block, const folivane::AttributionSet &inlineStyles);
    // Nothing while disarmed; else everything copied is dropped and both callbacks run.
    void disarm();
    // A use was painted: a one-use painter disarms, a locked one stays armed.
    void onApplied();

    bool armed() const { return m_armed; }
    bool locked() const { return m_locked; }
    const std::optional<BlockFormat> &blockFormat() const { return m_block; }
    const folivane::AttributionSet &copiedAttributions() const { return m_copied; }

    // The inline styles the painter carries: bold, italics, underline, strikethrough, inline
    // code, super- and subscript, highlight, text colour and font size; never links, wiki
    // links or formulas.
    static bool isSupportedAttribution(const folivane::AttributionPtr &attribution);
    QString toString() const;

private:
    bool armWith(std::optional<BlockFormat> block, const folivane::AttributionSet &inlineStyles, bool locked);

    Callback m_onDisarmed;
    Callback m_onChanged;
    bool m_armed = false;
    bool m_locked = false;
    folivane::AttributionSet m_copied;
    std::optional<BlockFormat> m_block;
};

// The block format as the painter's description writes it.
QString blockFormatDescription(const BlockFormat &format);

} // namespace zd
