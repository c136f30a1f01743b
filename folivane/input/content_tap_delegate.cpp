/*
 * Lets document content claim pointer gestures, with a handler that opens links while the composer
 * is in interaction mode. The base class declines every gesture, and the link handler overrides
 * the tap and the hover cursor. A tap goes from layout offset to document position to link
 * attribution, and its URL then goes to a replaceable launcher. A listener on the interaction mode
 * emits changed until dispose removes it.
 */
#include "folivane/input/content_tap_delegate.h"

#include "folivane/editor/composer.h"
#include "folivane/input/context_access.h"
#include "folivane/layout/document_layout.h"
#include "folivane/model/mutable_document.h"

#include <QDesktopServices>

namespace folivane {

// The base answers let a subclass override just the gestures it cares about; the rest pass through
// to other handling.
TapHandlingInstruction ContentTapDelegate::onTap(const DocumentTapDetails &) {
    return TapHandlingInstruction::continueHandling;
}
TapHandlingInstruction ContentTapDelegate::onDoubleTap(const DocumentTapDetails &) {
    return TapHandlingInstruction::continueHandling;
}
TapHandlingInstruction ContentTapDelegate::onTripleTap(const DocumentTapDetails &) {
    return TapHandlingInstruction::continueHandling;
}
TapHandlingInstruction ContentTapDelegate::onPanStart(const DocumentTapDetails &) {
    return TapHandlingInstruction::continueHandling;
}
TapHandlingInstruction ContentTapDelegate::onPanUpdate() { return TapHandlingInstruction::continueHandling; }
TapHandlingInstruction ContentTapDelegate::onPanCancel() { return TapHandlingInstruction::continueHandling; }
// An empty result means no preference, not a request for the default arrow.
std::optional<Qt::CursorShape> ContentTapDelegate::mouseCursorForContentHover(const DocumentPosition &) {
    return std::nullopt;
}

// The document and the composer are kept as references, so both must outlive their use here.
FolivaneLaunchLinkTapHandler::FolivaneLaunchLinkTapHandler(const MutableDocument &document,
                                                           MutableDocumentComposer &composer, QObject *parent)
    : ContentTapDelegate(parent), m_document(document), m_composer(composer) {
    // Switching the mode can change the hover cursor while the pointer rests, hence the signal.
    // The callback captures this and must be removed before the object is destroyed.
    m_listener = m_composer.isInInteractionMode().addListener([this] { emit changed(); });
}

FolivaneLaunchLinkTapHandler::~FolivaneLaunchLinkTapHandler() { dispose(); }

void FolivaneLaunchLinkTapHandler::dispose() {
    // The destructor calls dispose again after an explicit call; the flag makes that second call
    // return before it touches the composer.
    if (m_disposed)
        return;
    m_disposed = true;
    m_composer.isInInteractionMode().removeListener(m_listener);
}

// Returns a reference to one function-local static, so assigning to it replaces the launcher for
// every handler in the process.
std::function<void(const QUrl &)> &FolivaneLaunchLinkTapHandler::urlLauncher() {
    static std::function<void(const QUrl &)> launcher = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    return launcher;
}

std::optional<QUrl> FolivaneLaunchLinkTapHandler::getLinkAtPosition(const DocumentPosition &position) const {
    if (!position.nodePosition().isText())
        return std::nullopt;
    auto node = nodeAs<TextNode>(m_document.getNodeById(position.nodeId()));
    if (!node)
        return std::nullopt;
    const int offset = position.nodePosition().asText().offset();
    // The first link attribution found at the offset wins.
    for (const auto &attribution : node->text().getAllAttributionsAt(offset)) {
        if (auto link = folivane::attributionCast<LinkAttribution>(attribution))
            return link->launchableUri();
    }
    return std::nullopt;
}

std::optional<Qt::CursorShape> FolivaneLaunchLinkTapHandler::mouseCursorForContentHover(const DocumentPosition &position) {
    // The mode is tested first, which spares the attribution lookup on each hover outside
    // interaction mode.
    if (m_composer.isInInteractionMode().value() && getLinkAtPosition(position))
        return Qt::PointingHandCursor;
    return std::nullopt;
}

TapHandlingInstruction FolivaneLaunchLinkTapHandler::onTap(const DocumentTapDetails &details) {
    if (!details.documentLayout)
        return TapHandlingInstruction::continueHandling;
    const auto position = details.documentLayout->getDocumentPositionNearestToOffset(details.layoutOffset);
    if (!position || !m_composer.isInInteractionMode().value())
        return TapHandlingInstruction::continueHandling;
    const auto url = getLinkAtPosition(*position);
    if (!url)
        return TapHandlingInstruction::continueHandling;
    urlLauncher()(*url);
    // Halts only once a link has been handed over; the earlier exits leave the tap to other
    // handling.
    return TapHandlingInstruction::halt;
}

ContentTapDelegate *folivaneLaunchLinkTapHandlerFactory(const FolivaneContext &context) {
    // Created without a QObject parent, so the caller has to take ownership.
    return new FolivaneLaunchLinkTapHandler(input::documentOf(context), input::composerOf(context));
}

} // namespace folivane
