#pragma once
// The reference block: a paragraph whose block type is "ref_block" points at another note, or
// at one block of it, and shows a card with the target's title, the block's id, a badge for a
// plain reference or an embed, and (by the chosen preview) a snippet or the whole text of the
// target, loaded when the card is first shown. A click on the card opens the target. The
// builder reuses the standard paragraph view model and keeps the ids it owns, with a copy of
// their metadata, in the editor's cache.
#include "views/editor/custom_blocks.h"
#include "views/editor/linked_note_card.h"

#include "folivane/layout/layout_view_model.h"

#include <QColor>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

namespace zd {

enum class RefMode { reference, embed };
enum class RefPreview { title, snippet, full };
// A stored mode other than "embed" is a reference; a preview that names no value a snippet.
RefMode refModeFrom(const QVariant &stored);
RefPreview refPreviewFrom(const QVariant &stored);
QString refModeName(RefMode mode);
QString refPreviewName(RefPreview preview);

// Opens a reference's target: the target note id (none: the card does not open), the stored
// title (none when the block stores none) and the block id as stored.
using OpenRefTarget = std::function<void(const QString &noteId, const std::optional<QString> &title,
                                         const std::optional<QString> &blockId)>;

struct RefBlockStyle {
    QString paperColorHex;
    // The paper the card lies on where the editor lays out on its paper; none: transparent.
    std::optional<QColor> background;
    double blockMarginV = 4;
    double ruleUnit = 0; // whole ruled lines; 0 without ruled paper
};

class RefBlockSimpleBuilder final : public folivane::ComponentBuilder {
public:
    static constexpr const char *kCacheName = "refBlock";

    RefBlockSimpleBuilder(std::shared_ptr<BlockSelectionContext> context, OpenRefTarget onOpenTarget, RefBlockStyle style,
                          LinkedNoteLoader contentLoader, std::shared_ptr<CustomBlockNodeCache> cache,
                          std::shared_ptr<LinkedNoteContents> contents);

    static bool isRefBlock(const folivane::DocumentNode &node);

    folivane::MutableComponentViewModelPtr createViewModel(
        const folivane::MutableDocument &document, const std::shared_ptr<const folivane::DocumentNode> &node) const override;
    std::unique_ptr<folivane::Component> createComponent(const folivane::SingleColumnDocumentComponentContext &context,
                                                         const folivane::ComponentViewModelPtr &viewModel) const override;

private:
    std::shared_ptr<BlockSelectionContext> m_context;
    OpenRefTarget m_onOpenTarget;
    RefBlockStyle m_style;
    LinkedNoteLoader m_contentLoader;
    std::shared_ptr<CustomBlockNodeCache> m_cache;
    std::shared_ptr<LinkedNoteContents> m_contents;
};

// What a reference card shows, read from the block's metadata.
struct RefBlockCard {
    QString targetTitle;
    std::optional<QString> storedTitle;
    std::optional<QString> targetNoteId;
    std::optional<QString> targetBlockId;
    RefMode mode = RefMode::reference;
    RefPreview preview = RefPreview::snippet;
    static RefBlockCard fromMetadata(const QVariantMap &metadata);
    // What the content loader is asked: the title, and "#^" and the block id without one
    // leading "^" when there is one.
    QString query() const;
};

class RefBlockSimpleSurface final : public LinkedNoteCard {
public:
    RefBlockSimpleSurface(QString key, QString nodeId, int textLength, RefBlockCard card, RefBlockStyle style,
                          LinkedNoteLoader contentLoader, std::function<void()> onOpen,
                          std::shared_ptr<LinkedNoteContents> contents, std::shared_ptr<BlockSelectionContext> context);

    QSizeF layout(double maxWidth) override;
    void paint(QPainter &painter, const QPointF &topLeft) const override;
    std::optional<folivane::NodePosition>
    movePositionRight(const folivane::NodePosition &position,
                      folivane::MovementModifier modifier = folivane::MovementModifier::none) const override;

    bool opensOnClick() const override { return bool(m_onOpen); }
    void open() const override;

    const RefBlockCard &card() const { return m_card; }
    bool loading() const;
    const std::optional<EmbedContent> &content() const { return m_entry.content; }
    // The text under the header: the whole text (full) or its snippet; empty for the title
    // preview, while nothing is loaded and for a locked note.
    QString previewText() const;
    // What the card wraps and paints of it: a full text is cut after `kFullMaxChars`
    // characters, so that a huge note cannot stall the editor's layout.
    static constexpr int kFullMaxChars = 20000;
    QString shownPreviewText() const;
    bool showsEncryptedNotice() const { return m_entry.content && m_entry.content->isLocked; }
    // At most 150 characters, then "...".
    static QString getSnippet(const QString &text);
    // Empty gives white; else trimmed, "#" removed, six digits made opaque, read as ARGB.
    static QColor colorFromHex(const QString &hex);
    static QColor getInkColor(const QColor &paper);

private:
    void refreshEntry();

    RefBlockCard m_card;
    RefBlockStyle m_style;
    LinkedNoteLoader m_contentLoader;
    std::function<void()> m_onOpen;
    LinkedNoteContents::Entry m_entry;
    QColor m_ink;
    // Laid out by `layout`.
    double m_top = 0;
    double m_headerHeight = 0;
    double m_cardHeight = 0;
    QStringList m_previewLines;
};

} // namespace zd
