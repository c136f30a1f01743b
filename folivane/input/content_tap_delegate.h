#pragma once
// Document content that wants pointer input before the interactors turn it into a
// selection: each delegate may claim a tap or let it pass, and may pick the hover cursor.
#include "folivane/model/document_position.h"

#include <QCursor>
#include <QObject>
#include <QPointF>
#include <QUrl>

#include <functional>
#include <optional>

namespace folivane {

class VisualDocumentLayout;
struct FolivaneContext;
class MutableDocument;
class MutableDocumentComposer;

enum class TapHandlingInstruction { halt, continueHandling };

struct DocumentTapDetails {
    VisualDocumentLayout *documentLayout = nullptr;
    QPointF layoutOffset;
    QPointF globalOffset;
};

// Listeners (the `changed` signal) hear when the delegate's answers, above all its hover
// cursor, may have changed.
class ContentTapDelegate : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual TapHandlingInstruction onTap(const DocumentTapDetails &details);
    virtual TapHandlingInstruction onDoubleTap(const DocumentTapDetails &details);
    virtual TapHandlingInstruction onTripleTap(const DocumentTapDetails &details);
    virtual TapHandlingInstruction onPanStart(const DocumentTapDetails &details);
    virtual TapHandlingInstruction onPanUpdate();
    virtual TapHandlingInstruction onPanCancel();
    virtual std::optional<Qt::CursorShape> mouseCursorForContentHover(const DocumentPosition &hoverPosition);
    virtual void dispose() {}

signals:
    void changed();
};

using ContentTapDelegateFactory = std::function<ContentTapDelegate *(const FolivaneContext &)>;

// Opens a link with the system while the editor is in interaction mode.
class FolivaneLaunchLinkTapHandler final : public ContentTapDelegate {
    Q_OBJECT
public:
    FolivaneLaunchLinkTapHandler(const MutableDocument &document, MutableDocumentComposer &composer,
                                 QObject *parent = nullptr);
    ~FolivaneLaunchLinkTapHandler() override;

    TapHandlingInstruction onTap(const DocumentTapDetails &details) override;
    std::optional<Qt::CursorShape> mouseCursorForContentHover(const DocumentPosition &hoverPosition) override;
    void dispose() override;

    std::optional<QUrl> getLinkAtPosition(const DocumentPosition &position) const;

    // Opens an address with the system's default handler; tests replace it.
    static std::function<void(const QUrl &)> &urlLauncher();

private:
    const MutableDocument &m_document;
    MutableDocumentComposer &m_composer;
    int m_listener = 0;
    bool m_disposed = false;
};

ContentTapDelegate *folivaneLaunchLinkTapHandlerFactory(const FolivaneContext &context);

} // namespace folivane
