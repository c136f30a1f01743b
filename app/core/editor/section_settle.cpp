/*
 * Works out where a new free section's cards belong, first from their old rectangles and later
 * from measured heights, and rewrites stored tops that no longer fit. settleFreeSection runs the
 * same layout twice: with the heights of the previous report, to learn where the cards should
 * stand now, and with the new heights, to learn where they should go. Comparing the first result
 * with the document shows whether a card was moved by hand. Both methods of FreeSectionSettling
 * share the entries in pendingSettles, and an entry disappears on expiry or after such a move.
 */
#include "core/editor/section_settle.h"

#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/section_membership.h"
#include "core/editor/section_ops.h"

#include "folivane/editor/requests.h"

#include <nlohmann/json.hpp>
#include "folivane/model/mutable_document.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zd {

using namespace free_layout;

double FreeSettle::heightAt(const QString &id, double width, const QHash<QString, double> &measured) const {
    const double m = measured.value(id, 0);
    if (std::isfinite(m) && m > 0)
        return m;
    // The negated test also catches a NaN width, so the divisions below have a positive divisor.
    const auto it = m_rects.constFind(id);
    if (it == m_rects.cend() || !(it->width > 0))
        return kFallbackHeight;
    const double rw = it->width, rh = it->height;
    // Reflowing content keeps its area: a block 400 wide and 100 high becomes 200 high at width
    // 200.
    if (m_reflowing.contains(id))
        return width > 0 ? rh * rw / width : rh;
    // Other content shrinks in proportion, so 400 by 100 becomes 50 high at width 200, and it is
    // not enlarged when the card is wider.
    if (width < rw)
        return rh * width / rw;
    return rh;
}

FreeBoxMap FreeSettle::layout(const QHash<QString, double> &measured) const {
    if (m_rowWidth) {
        const auto row = rowFreeBoxes(
            m_cards, [&](const QString &id, double w) { return heightAt(id, w, measured); }, *m_rowWidth);
        if (row) {
            FreeBoxMap out;
            for (const auto &[id, box] : *row)
                out.insert(id, box);
            return out;
        }
    }
    return stacked(measured);
}

FreeBoxMap FreeSettle::stacked(const QHash<QString, double> &measured) const {
    std::vector<std::pair<QString, FreeRect>> rects;
    for (const QString &id : m_cards) {
        const auto it = m_rects.constFind(id);
        if (it != m_rects.cend())
            rects.emplace_back(id, *it);
    }
    const FreeBoxMap placed = initialFreeBoxes(
        rects, [this](const QString &id) { return m_preferredWidths.value(id, std::nullopt); }, measured,
        [this](const QString &id) { return m_reflowing.contains(id); });
    // Cards without an old rectangle were left out above and get their boxes here. They have
    // nothing to estimate a height from, hence only a measured height or the fallback.
    return fillUnplacedCards(
        m_cards, placed,
        [&](const QString &id) {
            const double m = measured.value(id, 0);
            if (std::isfinite(m) && m > 0)
                return m;
            return kFallbackHeight;
        },
        std::numeric_limits<double>::infinity());
}

std::optional<double> settleRowWidth(const std::vector<FreeRect> &rects, double layoutWidth) {
    if (rects.empty())
        return std::nullopt;
    double left = std::numeric_limits<double>::infinity(), right = -std::numeric_limits<double>::infinity();
    for (const FreeRect &r : rects) {
        left = std::min(left, r.left);
        right = std::max(right, r.right());
    }
    // Rectangles from 100 to 400 and from 450 to 900 span 800; a fit of 700 narrows that to 700,
    // while an infinite fit leaves 800.
    const double span = right - left;
    const double fit = freeSectionFitContentWidth(false, layoutWidth);
    return std::isfinite(fit) ? std::min(span, fit) : span;
}

} // namespace zd

namespace zd {

bool FreeSectionSettling::pending(const QString &sectionId) const {
    return m_state.sections().pendingSettles.contains(sectionId);
}

void FreeSectionSettling::settleFreeSection(const QString &sectionId, const QHash<QString, double> &heights) {
    SectionEdits &sections = m_state.sections();
    const auto entry = sections.pendingSettles.find(sectionId);
    const folivane::MutableDocument *doc = m_state.tryGetDocumentOrNull();
    if (entry == sections.pendingSettles.end() || !m_state.mounted() || !doc)
        return;
    if (m_state.clock().nowMs() - entry->atMs > kSettleWindowMs) {
        sections.pendingSettles.erase(entry);
        return;
    }
    // The entry stays during a restore, so a report that comes later within the window can still
    // settle the section.
    if (sections.restoring())
        return;
    FreeSettle &settle = entry->settle;
    const FreeBoxMap expected = settle.layout(settle.lastHeights);
    const FreeBoxMap settled = settle.layout(heights);
    folivane::EditRequests requests;
    for (const QString &id : settle.cards()) {
        const DocumentNodePtr node = doc->getNodeById(id);
        const auto stored = node ? storedCardBoxOf(node) : std::nullopt;
        const auto was = expected.constFind(id), now = settled.constFind(id);
        // A card lacking a stored or a computed box says nothing about a user's move and gets no
        // new top.
        if (!stored || was == expected.cend() || now == settled.cend())
            continue;
        // Differences up to half a unit count as unmoved. Height is left out of the comparison,
        // and leaving here also drops the requests gathered so far.
        if (std::abs(stored->x() - was->x()) > 0.5 || std::abs(stored->y() - was->y()) > 0.5 ||
            std::abs(stored->w() - was->w()) > 0.5) {
            // The user has placed a card: the arrangement is theirs now.
            sections.pendingSettles.erase(entry);
            return;
        }
        if (std::abs(now->y() - stored->y()) > 0.5)
            requests.push_back(
                std::make_shared<folivane::ReplaceNodeRequest>(id, withSectionSpatialPatch(node, Json{{"y", now->y()}})));
    }
    // Kept even when no card moves, because the next report computes its expected boxes from these
    // heights; with older ones it could take its own earlier shifts for a user's move.
    settle.lastHeights = heights;
    if (requests.empty())
        return;
    sections.execute(requests);
    sections.afterSectionEdit(QStringLiteral("freeSettle"));
}

} // namespace zd
