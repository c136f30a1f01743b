#pragma once
// The attachment block: a paragraph with the "asset_block" block type whose text is the file's
// name, shown as a rounded bar with a file-type icon, the name (still editable paragraph text),
// the file's size and an open button. Clicking the icon or the open button opens the file
// through the editor's attachment opener.
#include "views/editor/custom_blocks.h"

#include "core/typography/block_box.h"
#include "folivane/layout/component.h"
#include "folivane/layout/layout_view_model.h"

#include <QColor>

#include <functional>
#include <memory>
#include <optional>

namespace zd {

// Opens an attachment: resource id, display name, mime (none when unknown). Throws when the
// attachment cannot be opened; the block logs the failure.
using OpenAttachmentCallback =
    std::function<void(const QString &resourceId, const QString &displayName, const std::optional<QString> &mime)>;

struct AssetBuilderConfig {
    OpenAttachmentCallback onOpenAttachment;
    std::shared_ptr<CustomBlockNodeCache> cache;
    // The surrounding text colour; none: the theme's.
    std::optional<QColor> textColor;
    static constexpr double kIconSize = 18;
};

class AssetBlockComponentBuilder final : public folivane::ComponentBuilder {
public:
    explicit AssetBlockComponentBuilder(AssetBuilderConfig config) : m_config(std::move(config)) {}

    // The link an attachment block may open for a stored resource id: "att://", "attachment://"
    // and "qx://asset/" links unchanged, a bare id (no URL scheme) as "att://" and the id
    // percent-encoded; none for every other scheme (a file path, a script, a web address).
    static std::optional<QString> referenceToOpen(const QString &resourceId);

    folivane::MutableComponentViewModelPtr createViewModel(
        const folivane::MutableDocument &document, const std::shared_ptr<const folivane::DocumentNode> &node) const override;
    std::unique_ptr<folivane::Component> createComponent(const folivane::SingleColumnDocumentComponentContext &context,
                                                         const folivane::ComponentViewModelPtr &viewModel) const override;

private:
    AssetBuilderConfig m_config;
};

class AssetSurface final : public BlockBox {
public:
    struct Content {
        QString displayName;
        std::optional<qint64> sizeBytes;
        std::function<void()> onOpen; // none without a resource id
        QColor ink;
        double iconSize = AssetBuilderConfig::kIconSize;
    };
    AssetSurface(QString key, std::unique_ptr<folivane::Component> child, Content content);

    static char32_t iconForFilename(const QString &name);
    static std::optional<QString> formatBytes(std::optional<qint64> size);

    QSizeF layout(double maxWidth) override;
    void paint(QPainter &painter, const QPointF &topLeft) const override;

    const Content &content() const { return m_content; }
    QRectF barRect() const { return m_bar; }
    // The file-type icon's tap box and the open button's (empty without an open action).
    QRectF iconRect() const { return m_icon; }
    QRectF openRect() const { return m_open; }
    // The action of the tap icon at a point inside the component; none where there is none.
    std::function<void()> actionAt(QPointF local) const;

private:
    Content m_content;
    std::optional<QString> m_sizeText;
    QRectF m_bar;
    QRectF m_icon;
    QRectF m_open;
    QRectF m_sizeRect;
};

} // namespace zd
