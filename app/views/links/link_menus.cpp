/*
 * Opens the menu of a web or wiki link and carries out what is chosen. A hit goes to one of two
 * show methods, which build the entries and pass them to a common open; the chosen entry's string
 * then comes back to the matching run method. Menus and dialogs answer later, when the document
 * may have changed or this object may be gone, so callbacks check m_alive first and edits fetch
 * the node again by its id. Changes to the text go through LinkEdits, except that raw web link
 * markup is selected and handed to insertUniversalLink.
 */
#include "views/links/link_menus.h"

#include "core/diagnostics/diagnostic_log.h"
#include "core/editor/rich_doc_editor_state.h"
#include "core/links/link_edits.h"
#include "core/links/web_links.h"
#include "l10n/localization_scope.h"
#include "theme/colors.h"

#include <QApplication>
#include <QClipboard>
#include <QFont>
#include <QPalette>
#include <QTimer>
#include <QWidget>

namespace zd {

using namespace folivane;

namespace {

constexpr char32_t kLmIconFile = 58056;
constexpr char32_t kLmIconWeb = 59403;
constexpr char32_t kLmIconEdit = 61591;
constexpr char32_t kLmIconCopy = 57677;
constexpr char32_t kLmIconRemove = 57711;
constexpr char32_t kLmIconDelete = 59694;
constexpr char32_t kLmIconJump = 60023;
constexpr char32_t kLmIconChangeTarget = 59810;

// The value is the key that the run methods compare with, not a text to show. A strong entry gets
// a semi-bold label; the others keep the menu's default label style.
FrostedMenuEntry lmEntry(const QString &value, const QString &label, char32_t icon, const QColor &iconColor,
                         const QColor &ink, bool strong) {
    FrostedMenuEntry entry = FrostedMenuEntry::item(label, value);
    entry.icon = icon;
    entry.iconColor = iconColor;
    entry.color = ink;
    entry.height = 48;
    if (strong) {
        QFont font;
        font.setWeight(QFont::DemiBold);
        entry.labelStyle = font;
    }
    return entry;
}

// Replaces the alpha instead of scaling it, so the result does not depend on how opaque the colour
// was.
QColor lmFaded(QColor c, double alpha) {
    c.setAlphaF(alpha);
    return c;
}

} // namespace

LinkMenus::LinkMenus(RichDocEditorState &state, LinkHoverController &hover, QWidget *editor)
    : m_state(state), m_hover(hover), m_editor(editor) {}

std::vector<FrostedMenuEntry> LinkMenus::webLinkEntries(const QString &url, const QColor &ink) {
    const bool file = url.startsWith(QLatin1String("file:"));
    const QColor faded = lmFaded(ink, 0.7);
    return {
        lmEntry(QStringLiteral("launch"), file ? S::current().linkmenu_open_file() : S::current().linkmenu_open_web_page(),
                file ? kLmIconFile : kLmIconWeb, QColor(0x1E, 0x88, 0xE5), ink, true),
        lmEntry(QStringLiteral("edit"), S::current().linkmenu_edit_link(), kLmIconEdit, faded, ink, false),
        lmEntry(QStringLiteral("copy"), S::current().linkmenu_copy_address(), kLmIconCopy, faded, ink, false),
        lmEntry(QStringLiteral("remove"), S::current().linkmenu_remove_link(), kLmIconRemove, faded, ink, false),
        lmEntry(QStringLiteral("delete"), S::current().linkmenu_delete_link(), kLmIconDelete, faded, ink, false),
    };
}

// The keys must match runWikiLinkAction. "copy", "remove" and "delete" are shared with the web
// menu, while "jump" and "change_target" exist for wiki links alone.
std::vector<FrostedMenuEntry> LinkMenus::wikiLinkEntries(const QString &target, const QColor &ink, const QColor &primary) {
    const QColor faded = lmFaded(ink, 0.7);
    return {
        lmEntry(QStringLiteral("jump"), S::current().linkmenu_jump_to(target), kLmIconJump, primary, ink, true),
        lmEntry(QStringLiteral("change_target"), S::current().linkmenu_change_target(), kLmIconChangeTarget, faded, ink,
                false),
        lmEntry(QStringLiteral("copy"), S::current().linkmenu_copy_link(), kLmIconCopy, faded, ink, false),
        lmEntry(QStringLiteral("remove"), S::current().linkmenu_remove_link(), kLmIconRemove, faded, ink, false),
        lmEntry(QStringLiteral("delete"), S::current().linkmenu_delete_link(), kLmIconDelete, faded, ink, false),
    };
}

// The hit's own node and offsets are passed on unchanged, and the result is true for both kinds of
// link.
bool LinkMenus::openForHit(const LinkHit &hit, QPointF globalPosition) {
    if (hit.isWiki())
        showLinkMenu(hit.target, globalPosition, hit.node, hit.start, hit.end);
    else
        showWebLinkMenu(hit.target, globalPosition, hit.node, hit.start, hit.end);
    return true;
}

// Common to both menus: marks the menu as open for the hover controller, shows it and calls chosen
// with the entry's key. A menu closed without a choice resets the mark and does not call chosen.
void LinkMenus::open(std::vector<FrostedMenuEntry> entries, QPointF globalPosition,
                     std::function<void(const QString &)> chosen) {
    m_hover.setLinkMenuOpen(true);
    const QColor surface = colorWithFallback(paperColorHex ? paperColorHex() : QString(), QColor(Qt::white));
    FrostedMenuOptions options;
    // The fractions are cut off and the menu is placed 15 below the given point: (120.7, 80.2)
    // becomes (120, 95).
    options.globalPosition = QPoint(int(globalPosition.x()), int(globalPosition.y()) + 15);
    options.offset = QPointF(0, 0);
    options.menuKey = QStringLiteral("linkMenu");
    std::weak_ptr<int> alive = m_alive;
    openFrostedMenu(m_editor, std::move(entries), getHighContrastInkColor(surface), surface, options,
                    [this, alive, chosen = std::move(chosen)](std::optional<QVariant> value) {
                        // The chosen callbacks capture a bare this without a check of their own,
                        // so this test protects them as well.
                        if (alive.expired())
                            return;
                        // Reset before the action runs, so a dialog opened by the action does not
                        // start with the link menu still marked as open.
                        m_hover.setLinkMenuOpen(false);
                        if (value)
                            chosen(value->toString());
                    });
}

void LinkMenus::showWebLinkMenu(const QString &url, QPointF globalPosition, const DocumentNodePtr &node, int start,
                                int end) {
    // The surface is worked out here as well as in open, because the entries need the ink that
    // contrasts with it before open is called.
    const QColor surface = colorWithFallback(paperColorHex ? paperColorHex() : QString(), QColor(Qt::white));
    const QString id = node ? node->id() : QString();
    open(webLinkEntries(url, getHighContrastInkColor(surface)), globalPosition,
         [this, url, node, start, end](const QString &value) { runWebLinkAction(value, url, node, start, end); });
}

void LinkMenus::showLinkMenu(const QString &target, QPointF globalPosition, const DocumentNodePtr &node, int start,
                             int end) {
    const QColor surface = colorWithFallback(paperColorHex ? paperColorHex() : QString(), QColor(Qt::white));
    // The jump icon takes the editor's highlight colour; the fixed blue stands in when there is no
    // editor.
    const QColor primary = m_editor ? m_editor->palette().color(QPalette::Highlight) : QColor(0x1E, 0x88, 0xE5);
    open(wikiLinkEntries(target, getHighContrastInkColor(surface), primary), globalPosition,
         [this, target, node, start, end](const QString &value) { runWikiLinkAction(value, target, node, start, end); });
}

// Gives null when there was no node or its id is no longer in the document; the callers then leave
// the document alone.
DocumentNodePtr LinkMenus::current(const DocumentNodePtr &node) const {
    // The document may have changed while the menu was open: act on the node as it is now.
    if (!node)
        return nullptr;
    DocumentNodePtr now = m_state.tryGetNodeById(node->id());
    return now ? now : nullptr;
}

// Opening and copying need just the address, so they work even if the paragraph has gone. The
// three editing choices go through current first.
void LinkMenus::runWebLinkAction(const QString &value, const QString &url, const DocumentNodePtr &node, int start,
                                 int end) {
    if (value == u"launch") {
        if (openExternal)
            openExternal(url);
    } else if (value == u"copy") {
        QApplication::clipboard()->setText(url);
    } else if (value == u"remove") {
        if (const auto n = current(node))
            LinkEdits(m_state).removeUniversalLinkAtNodeRange(n, start, end);
    } else if (value == u"delete") {
        if (const auto n = current(node))
            LinkEdits(m_state).deleteUniversalLinkAtNodeRange(n, start, end);
    } else if (value == u"edit") {
        if (const auto n = current(node))
            editWebLink(n, start, end, url);
    }
}

void LinkMenus::runWikiLinkAction(const QString &value, const QString &target, const DocumentNodePtr &node, int start,
                                  int end) {
    if (value == u"jump") {
        if (onJump)
            onJump(target);
    } else if (value == u"copy") {
        // Copies the link with its brackets, so a target Plan is put on the clipboard as [[Plan]]
        // and not as the bare name.
        QApplication::clipboard()->setText(QStringLiteral("[[%1]]").arg(target));
    } else if (value == u"remove") {
        if (const auto n = current(node))
            LinkEdits(m_state).removeUniversalLinkAtNodeRange(n, start, end);
    } else if (value == u"delete") {
        if (const auto n = current(node))
            LinkEdits(m_state).deleteUniversalLinkAtNodeRange(n, start, end);
    } else if (value == u"change_target") {
        if (const auto n = current(node))
            editLinkTarget(n, start, end, target);
    }
}

// Takes one of two ways. A link stored as an attribution on the text is edited in the dialog and
// replaced over its span; one written out as Markdown is selected and left to insertUniversalLink.
void LinkMenus::editWebLink(const DocumentNodePtr &node, int start, int end, const QString &url) {
    const auto text = nodeAs<TextNode>(node);
    if (!text || text->text().isEmpty())
        return;
    const auto span = findUniversalLinkSpanAtOffset(text->text(), start);
    // The span's end is inclusive, so an offset equal to it still belongs to the link. For the
    // same reason the length below needs + 1: a span from 4 to 7 holds 4 characters.
    if (span && !span->isWiki() && start >= span->start && start <= span->end) {
        const QString display = text->text().text().mid(span->start, span->end - span->start + 1);
        // The cast relies on the isWiki test above, which has ruled out the other kind of
        // attribution.
        const auto *web = static_cast<const LinkAttribution *>(span->attribution.get());
        if (!showDialog)
            return;
        // The callback keeps the id and the offsets instead of the node, and looks the node up
        // again once the dialog answers.
        const QString id = node->id();
        const int s = span->start;
        const int e = span->end;
        std::weak_ptr<int> alive = m_alive;
        // A link without a stored address text starts the dialog with the address the menu was
        // opened for.
        showDialog(display, web->linkText().isEmpty() ? url : web->linkText(), std::nullopt,
                   [this, alive, id, s, e](std::optional<QVariantMap> answer) {
                       if (alive.expired() || !answer)
                           return;
                       const DocumentNodePtr now = m_state.tryGetNodeById(id);
                       if (!now)
                           return;
                       const QString type = answer->value(QStringLiteral("type")).toString();
                       const QString target = answer->value(QStringLiteral("target")).toString();
                       const QString shown = answer->value(QStringLiteral("text")).toString();
                       // A blank target changes nothing; the link stays as it was.
                       if (target.trimmed().isEmpty())
                           return;
                       LinkEdits edits(m_state);
                       // The dialog may answer with the other kind, so a web link can become a
                       // wiki link here.
                       if (type == u"wiki")
                           edits.replaceNativeWikiLinkSpanInParagraph(now, shown, target, s, e);
                       else
                           edits.replaceNativeWebLinkSpanInParagraph(now, shown, target, s, e);
                   });
        return;
    }
    // Raw Markdown link markup: select it whole and let the link dialog read it.
    const auto range = webLinkMarkupRange(text->text().text(), start, end);
    auto *composer = m_state.composer();
    // Without complete markup around the offsets, or without a composer to select with, nothing
    // happens.
    if (!range || !composer)
        return;
    composer->setSelectionWithReason(DocumentSelection(DocumentPosition(node->id(), TextNodePosition(range->first)),
                                                       DocumentPosition(node->id(), TextNodePosition(range->second))),
                                     SelectionReason::userInteraction);
    std::weak_ptr<int> alive = m_alive;
    // Waits a frame so that the new selection has taken effect before the link dialog reads it.
    // The lifetime test comes first because insertUniversalLink is a member of this object.
    m_state.afterFrame([this, alive] {
        if (!alive.expired() && insertUniversalLink)
            insertUniversalLink();
    });
}

// Changes the target, and the shown text if wished, of a wiki link, whether it is stored as an
// attribution or written out as [[...]]. wikiLinkEditSource finds which of the two it is and where
// it lies; if it finds neither, that is logged and the text stays as it is.
void LinkMenus::editLinkTarget(const DocumentNodePtr &node, int start, int end, const QString &target) {
    const auto text = nodeAs<TextNode>(node);
    if (!text || text->text().isEmpty())
        return;
    const auto source = wikiLinkEditSource(text->text(), start, end, target);
    if (!source) {
        DiagnosticLog::instance().record(QStringLiteral("Error: Could not locate link source boundaries."));
        return;
    }
    if (!showDialog)
        return;
    const QString id = node->id();
    const WikiLinkEditSource from = *source;
    std::weak_ptr<int> alive = m_alive;
    showDialog(from.displayText, from.target, S::current().linkmenu_change_target(),
               [this, alive, id, from](std::optional<QVariantMap> answer) {
                   if (alive.expired() || !answer)
                       return;
                   const QString newTarget = answer->value(QStringLiteral("target")).toString().trimmed();
                   QString newText = answer->value(QStringLiteral("text")).toString().trimmed();
                   // The dialog answers the target as the text when its display field was empty.
                   if (newText == newTarget)
                       newText.clear();
                   const DocumentNodePtr now = m_state.tryGetNodeById(id);
                   if (newTarget.isEmpty() || !now)
                       return;
                   LinkEdits edits(m_state);
                   // markupEnd is exclusive, but the native replacement takes an inclusive end,
                   // hence the - 1: markup from 5 to 9 is passed as 5 and 8. The written form
                   // takes both offsets unchanged.
                   if (from.native)
                       edits.replaceNativeWikiLinkSpanInParagraph(now, newText.isEmpty() ? newTarget : newText, newTarget,
                                                                  from.markupStart, from.markupEnd - 1);
                   else
                       edits.replaceLinkInRange(now, from.markupStart, from.markupEnd, wikiLinkMarkup(newTarget, newText));
               });
}

} // namespace zd
