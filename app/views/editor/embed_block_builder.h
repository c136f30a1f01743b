#pragma once
// The embed block: a paragraph whose metadata "embedTarget" names another note (optionally
// with "#" and a heading or "^" and a block id) shows that note's text in a framed card,
// loaded when the block is first shown. A click on the card opens the target.
#include "views/editor/custom_blocks.h"
#include "views/editor/linked_note_card.h"

#include "folivane/layout/layout_view_model.h"

#include <QColor>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace zd {

// Opens a link text through the pane's link handling.
using OpenLinkText = std::function<void(const QString &link)>;

struct EmbedBlockStyle {
    QString paperColorHex;
    // The theme's primary colour (the editor's ink), for the title.
    QColor primary = QColor(Qt::black);
    // The paper the card lies on where the editor lays out on its paper; none: transparent.
    std::optional<QColor> background;
    double blockMarginV = 8;
    double ruleUnit = 0;
};

class EmbedBlockViewModel final : public folivane::SingleColumnLayoutComponentViewModel {
public:
    EmbedBlockViewModel(QString nodeId, QString embedTarget, int textLength);

    QString embedTarget;
    int textLength = 1; // L: the node's text length, 1 when it is empty

    folivane::MutableComponentViewModelPtr copy() const override;
    bool equals(const folivane::SingleColumnLayoutComponentViewModel &other) const override;
    size_t hash() const override;
};

class EmbedBlockComponentBuilder final : public folivane::ComponentBuilder {
public:
    EmbedBlockComponentBuilder(LinkedNoteLoader contentLoader, OpenLinkText onOpenLink, EmbedBlockStyle style,
                               std::shared_ptr<BlockSelectionContext> context, std::shared_ptr<LinkedNoteContents> contents);

    folivane::MutableComponentViewModelPtr createViewModel(
        const folivane::MutableDocument &document, const std::shared_ptr<const folivane::DocumentNode> &node) const override;
    std::unique_ptr<folivane::Component> createComponent(const folivane::SingleColumnDocumentComponentContext &context,
                                                         const folivane::ComponentViewModelPtr &viewModel) const override;

private:
    LinkedNoteLoader m_contentLoader;
    OpenLinkText m_onOpenLink;
    EmbedBlockStyle m_style;
    std::shared_ptr<BlockSelectionContext> m_context;
    std::shared_ptr<LinkedNoteContents> m_contents;
};

class EmbedBlockComponent final : public LinkedNoteCard {
public:
    static constexpr int kMaxChars = 300;
    static constexpr int kMaxLines = 8;
    static constexpr QRgb kErrorColor = 0xFFE57373;
    enum class Body { loading, error, notFound, text, encrypted };

    EmbedBlockComponent(QString key, const EmbedBlockViewModel &viewModel, EmbedBlockStyle style,
                        LinkedNoteLoader contentLoader, OpenLinkText onOpenLink,
                        std::shared_ptr<LinkedNoteContents> contents, std::shared_ptr<BlockSelectionContext> context);

    QSizeF layout(double maxWidth) override;
    void paint(QPainter &painter, const QPointF &topLeft) const override;

    // A click opens the target whatever the load state.
    bool opensOnClick() const override { return true; }
    void open() const override;

    const QString &embedTarget() const { return m_target; }
    Body body() const;
    // The header's title: the target while loading, then the loaded title (the target
    // without one).
    QString title() const;
    // The body's text as shown (before it is wrapped).
    QString bodyText() const;
    bool paperIsDark() const { return m_dark; }
    QColor borderColor() const;
    QColor textColor() const;
    // "#" removed, upper-cased, six digits made opaque, read as ARGB; opaque white when unreadable.
    static QColor parseHex(const QString &hex);

private:
    void refreshEntry();

    QString m_target;
    EmbedBlockStyle m_style;
    LinkedNoteLoader m_contentLoader;
    OpenLinkText m_onOpenLink;
    LinkedNoteContents::Entry m_entry;
    bool m_dark = false;
    double m_top = 0;
    double m_cardHeight = 0;
    double m_headerHeight = 0;
    QStringList m_lines;
};

} // namespace zd
