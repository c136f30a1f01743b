#pragma once

#include "folivane/layout/component.h"
#include "folivane/layout/selection_aware.h"

#include <QImage>
#include <QUrl>

namespace folivane {

class CollapsibleBlockNode;

class ImageComponentViewModel : public SelectionAwareViewModelMixin {
public:
    ImageComponentViewModel(QString nodeId, QString imageUrl, std::optional<QDateTime> createdAt = {})
        : SelectionAwareViewModelMixin(std::move(nodeId), std::move(createdAt)), imageUrl(std::move(imageUrl)) {}
    QString imageUrl;
    MutableComponentViewModelPtr copy() const override;
    bool equals(const SingleColumnLayoutComponentViewModel &other) const override;
};

class HorizontalRuleComponentViewModel : public SelectionAwareViewModelMixin {
public:
    explicit HorizontalRuleComponentViewModel(QString nodeId, std::optional<QDateTime> createdAt = {})
        : SelectionAwareViewModelMixin(std::move(nodeId), std::move(createdAt)) {}
    MutableComponentViewModelPtr copy() const override;
};

class UnknownViewModel : public SingleColumnLayoutComponentViewModel {
public:
    explicit UnknownViewModel(QString nodeId, std::optional<QDateTime> createdAt = {})
        : SingleColumnLayoutComponentViewModel(std::move(nodeId), std::move(createdAt)) {}
    MutableComponentViewModelPtr copy() const override;
};

// A block without text (image, rule): its positions are its upstream and downstream edges.
// Paints the selection fill (half the selection colour's alpha) over its content when the
// selection on it is not collapsed.
class BoxComponent : public Component, public VisualComponent {
public:
    BoxComponent(QString key, double opacity, std::optional<UpstreamDownstreamNodeSelection> selection,
                 QColor selectionColor);

    void paint(QPainter &painter, const QPointF &topLeft) const override;
    VisualComponent *documentComponent() override { return this; }

    std::optional<NodePosition> getPositionAtOffset(QPointF offset) const override;
    QPointF getOffsetForPosition(const NodePosition &position) const override;
    QRectF getRectForPosition(const NodePosition &position) const override;
    QRectF getRectForSelection(const NodePosition &base, const NodePosition &extent) const override;
    QRectF getEdgeForPosition(const NodePosition &position) const override;
    NodePosition getBeginningPosition() const override;
    NodePosition getBeginningPositionNearX(qreal x) const override;
    NodePosition getEndPosition() const override;
    NodePosition getEndPositionNearX(qreal x) const override;
    std::optional<NodePosition> movePositionLeft(const NodePosition &position,
                                                 MovementModifier modifier = MovementModifier::none) const override;
    std::optional<NodePosition> movePositionRight(const NodePosition &position,
                                                  MovementModifier modifier = MovementModifier::none) const override;
    std::optional<NodePosition> movePositionUp(const NodePosition &) const override { return std::nullopt; }
    std::optional<NodePosition> movePositionDown(const NodePosition &) const override { return std::nullopt; }

protected:
    virtual void paintContent(QPainter &painter, const QRectF &box) const = 0;

private:
    const UpstreamDownstreamNodePosition &expectEdge(const NodePosition &position) const;
    double m_opacity;
    std::optional<UpstreamDownstreamNodeSelection> m_selection;
    QColor m_selectionColor;
};

// Fetches images for image components. The default reads local files; the editor view
// installs one that also fetches over the network.
class ImageLoader {
public:
    virtual ~ImageLoader() = default;
    // Calls `done` with the image (null when it cannot be had), now or later.
    virtual void load(const QUrl &url, std::function<void(const QImage &)> done);
    static ImageLoader &instance();
    static void setInstance(std::shared_ptr<ImageLoader> loader);
};

// An image fitted inside its box keeping its aspect ratio; empty until it has loaded.
class ImageComponent : public BoxComponent {
public:
    ImageComponent(QString key, const ImageComponentViewModel &viewModel);
    ~ImageComponent() override;
    bool hasImage() const { return !m_image.isNull(); }
    QSizeF layout(double maxWidth) override;

protected:
    void paintContent(QPainter &painter, const QRectF &box) const override;

private:
    QImage m_image;
    std::shared_ptr<ImageComponent *> m_alive;
};

class HorizontalRuleComponent : public BoxComponent {
public:
    HorizontalRuleComponent(QString key, const HorizontalRuleComponentViewModel &viewModel);
    QSizeF layout(double maxWidth) override;
    QColor color = QColor(0xFF9E9E9E);
    double thickness = 1;

protected:
    void paintContent(QPainter &painter, const QRectF &box) const override;
};

// Shown for nodes no other builder knows: a 100-pixel placeholder figure.
class UnknownComponent : public Component {
public:
    explicit UnknownComponent(QString key) : Component(std::move(key)) {}
    QSizeF layout(double maxWidth) override;
    void paint(QPainter &painter, const QPointF &topLeft) const override;
};

class ImageComponentBuilder : public ComponentBuilder {
public:
    MutableComponentViewModelPtr createViewModel(const MutableDocument &, const std::shared_ptr<const DocumentNode> &node) const override;
    std::unique_ptr<Component> createComponent(const SingleColumnDocumentComponentContext &context,
                                               const ComponentViewModelPtr &viewModel) const override;
};

class HorizontalRuleComponentBuilder : public ComponentBuilder {
public:
    MutableComponentViewModelPtr createViewModel(const MutableDocument &, const std::shared_ptr<const DocumentNode> &node) const override;
    std::unique_ptr<Component> createComponent(const SingleColumnDocumentComponentContext &context,
                                               const ComponentViewModelPtr &viewModel) const override;
};

// Answers for every node; must stay last in a builder list.
class UnknownComponentBuilder : public ComponentBuilder {
public:
    MutableComponentViewModelPtr createViewModel(const MutableDocument &, const std::shared_ptr<const DocumentNode> &node) const override;
    std::unique_ptr<Component> createComponent(const SingleColumnDocumentComponentContext &context,
                                               const ComponentViewModelPtr &viewModel) const override;
};

// Shows no node of this system; kept in the default builder list for its place.
class BitmapImageComponentBuilder : public ComponentBuilder {
public:
    MutableComponentViewModelPtr createViewModel(const MutableDocument &, const std::shared_ptr<const DocumentNode> &) const override {
        return nullptr;
    }
    std::unique_ptr<Component> createComponent(const SingleColumnDocumentComponentContext &,
                                               const ComponentViewModelPtr &) const override {
        return nullptr;
    }
};

// The view model of a collapsible block: the node with the body font, size and colours.
class CollapsibleBlockComponentViewModel : public SingleColumnLayoutComponentViewModel {
public:
    CollapsibleBlockComponentViewModel(std::shared_ptr<const CollapsibleBlockNode> node, QString fontFamily,
                                         double fontSize, QColor textColor, QColor backgroundColor);
    std::shared_ptr<const CollapsibleBlockNode> node;
    QString fontFamily;
    double fontSize;
    QColor textColor;
    QColor backgroundColor;

    MutableComponentViewModelPtr copy() const override;
    bool equals(const SingleColumnLayoutComponentViewModel &other) const override;
    size_t hash() const override;
};

// Opens links with the operating system's default handler.
class UrlLauncher {
public:
    static UrlLauncher &instance();
    virtual ~UrlLauncher() = default;
    virtual bool launch(const QUrl &url);

protected:
    UrlLauncher() = default;
};

// The library's default builders, in order: blockquote, paragraph, list item, bitmap image,
// image, horizontal rule (tasks come from a TaskComponentBuilder that needs the editor).
ComponentBuilders defaultComponentBuilders();

} // namespace folivane
