/*
 * Turns list item and task nodes into blocks that show a marker or a checkbox beside their text. A
 * builder first makes a mutable view model for a node, and later receives a view model from which
 * it makes the component. Each component owns an inner TextComponent and exposes it through the
 * proxy bases, with m_textOrigin giving its place. A task's model also carries a setComplete
 * callback, so a press on the box goes out as a request instead of changing the component.
 */
#pragma once

#include "folivane/layout/text_component.h"

#include <QSizeF>

namespace folivane {

class Editor;
class ListItemNode;

enum class OrderedListNumeralStyle { arabic, lowerAlpha, upperAlpha, lowerRoman, upperRoman };
enum class DotShape { circle, rectangle };

// Look of the marker dot; a colour that is not set stays distinguishable from any real colour,
// transparent included.
struct ListItemDotStyle {
    std::optional<QColor> color;
    DotShape shape = DotShape::circle;
    QSizeF size = QSizeF(4, 4);

    // An empty argument keeps the current value, so a call cannot clear a colour once it is set.
    // On a default style, copyWith({}, DotShape::rectangle, {}) gives a 4 by 4 rectangle still
    // without a colour. The parameters hide the members of the same name, hence this->.
    ListItemDotStyle copyWith(std::optional<QColor> color, std::optional<DotShape> shape,
                              std::optional<QSizeF> size) const {
        return {color ? color : this->color, shape.value_or(this->shape), size.value_or(this->size)};
    }
    // Compares all three members, and a member added later joins the comparison by itself.
    bool operator==(const ListItemDotStyle &) const = default;
};

// The result can be empty, so a caller needs a fallback before it has a numeral to show.
std::optional<QString> intToRoman(int n);
QString intToAlpha(int n);
QString numeralForIndex(int n, OrderedListNumeralStyle style);

// f × 0.6 × 4 × (indent + 1).
double defaultListItemIndentCalculator(const TextStyle &style, int indent);
// f × 0.6 × 4 × indent.
double defaultTaskIndentCalculator(const TextStyle &style, int indent);

// Common part of ordered and unordered items, which lets ListItemComponent take either kind
// through one pointer type.
class ListItemComponentViewModel : public TextComponentViewModel {
public:
    // Nesting level, counted from 0. By the list formula above, level 0 at font size 16 already
    // gives 16 × 0.6 × 4 × 1 = 38.4, which leaves a column for the marker; the task formula gives
    // 0 there.
    int indent = 0;
    bool equals(const SingleColumnLayoutComponentViewModel &other) const override;

protected:
    // Protected, so a model of this type comes into being through one of the derived classes.
    ListItemComponentViewModel(QString nodeId, AttributedText text, std::optional<QDateTime> createdAt, int indent,
                               TextAlign alignment, TextDirection direction);
};

class OrderedListItemComponentViewModel : public ListItemComponentViewModel {
public:
    OrderedListItemComponentViewModel(QString nodeId, AttributedText text, std::optional<QDateTime> createdAt = {},
                                      int indent = 0, std::optional<int> ordinalValue = {},
                                      TextAlign alignment = TextAlign::left, TextDirection direction = TextDirection::ltr);
    // Empty unless a number is passed in; the model itself does not count its siblings.
    std::optional<int> ordinalValue;
    // Not a constructor argument: a new model starts as arabic, and a copy has to receive the
    // style separately.
    OrderedListNumeralStyle listNumeralStyle = OrderedListNumeralStyle::arabic;

    void applyStyles(const StyleMap &styles) override;
    MutableComponentViewModelPtr copy() const override;
    bool equals(const SingleColumnLayoutComponentViewModel &other) const override;
};

class UnorderedListItemComponentViewModel : public ListItemComponentViewModel {
public:
    UnorderedListItemComponentViewModel(QString nodeId, AttributedText text, std::optional<QDateTime> createdAt = {},
                                        int indent = 0, TextAlign alignment = TextAlign::left,
                                        TextDirection direction = TextDirection::ltr);
    // Like the numeral style of an ordered item, this is set after construction and does not pass
    // through the constructor.
    ListItemDotStyle dotStyle;

    void applyStyles(const StyleMap &styles) override;
    MutableComponentViewModelPtr copy() const override;
    bool equals(const SingleColumnLayoutComponentViewModel &other) const override;
};

class TaskComponentViewModel : public TextComponentViewModel {
public:
    TaskComponentViewModel(QString nodeId, AttributedText text, bool isComplete, std::function<void(bool)> setComplete,
                           std::optional<QDateTime> createdAt = {}, int indent = 0,
                           TextAlign alignment = TextAlign::left, TextDirection direction = TextDirection::ltr);
    int indent = 0;
    bool isComplete = false;
    // Receives the wanted completion state. std::function has no comparison between two callables,
    // so two models cannot be told apart by this member with ==.
    std::function<void(bool)> setComplete;

    MutableComponentViewModelPtr copy() const override;
    bool equals(const SingleColumnLayoutComponentViewModel &other) const override;
};

// A marker column (dot or numeral) beside the item's text.
class ListItemComponent : public Component, public ProxyDocumentComponent, public ProxyTextComposable {
public:
    // Takes the base model type, so the kind of marker has to be found from the model's dynamic
    // type.
    ListItemComponent(QString key, std::shared_ptr<const ListItemComponentViewModel> viewModel,
                      QuotePolicy quotePolicy = {});

    QSizeF layout(double maxWidth) override;
    std::optional<double> estimateHeight(double maxWidth) const override;
    void paint(QPainter &painter, const QPointF &topLeft) const override;
    VisualComponent *documentComponent() override { return this; }
    VisualTextComposable *textComposable() override { return this; }
    VisualComponent *childDocumentComponent() const override { return m_text.get(); }
    VisualTextComposable *childTextComposable() const override { return m_text.get(); }
    // Offset of the inner text from this component's top left; the proxy bases need it to convert
    // between the two coordinate systems.
    QPointF childOrigin() const override { return m_textOrigin; }
    double markerWidth() const { return m_markerWidth; }
    double markerLineHeight() const { return m_lineBoxHeight; }
    // The numeral text of an ordered item ("3."), empty for a dot.
    QString numeralText() const;

private:
    // Shared and const: the component keeps the model alive but cannot modify it through this
    // pointer.
    std::shared_ptr<const ListItemComponentViewModel> m_viewModel;
    // Owned here, so the raw pointers given out by the child accessors die with this component.
    std::unique_ptr<TextComponent> m_text;
    TextStyle m_markerStyle;
    double m_markerWidth = 0;
    double m_lineBoxHeight = 0;
    QPointF m_textOrigin;
};

// A component with a checkbox of its own: the view toggles it on a primary press in the box.
class CheckboxOwner {
public:
    // Virtual, so that deleting an owner through this interface also destroys the component behind
    // it.
    virtual ~CheckboxOwner() = default;
    // The checkbox, in the component's coordinates.
    virtual QRectF checkboxRect() const = 0;
    // Const because the flip is passed outward, as TaskComponent does through setComplete, and not
    // stored in the component.
    virtual void toggle() const = 0;
};

// A checkbox beside the task's text; clicking the box asks the editor to change completion.
class TaskComponent : public Component, public ProxyDocumentComponent, public ProxyTextComposable, public CheckboxOwner {
public:
    TaskComponent(QString key, std::shared_ptr<const TaskComponentViewModel> viewModel, QuotePolicy quotePolicy = {});

    QSizeF layout(double maxWidth) override;
    std::optional<double> estimateHeight(double maxWidth) const override;
    void paint(QPainter &painter, const QPointF &topLeft) const override;
    VisualComponent *documentComponent() override { return this; }
    VisualTextComposable *textComposable() override { return this; }
    VisualComponent *childDocumentComponent() const override { return m_text.get(); }
    VisualTextComposable *childTextComposable() const override { return m_text.get(); }
    QPointF childOrigin() const override { return m_textOrigin; }
    // The checkbox, in the component's coordinates.
    QRectF checkboxRect() const override { return m_checkbox; }
    // A click on the checkbox: calls setComplete with the flipped value.
    void toggle() const override;

private:
    std::shared_ptr<const TaskComponentViewModel> m_viewModel;
    std::unique_ptr<TextComponent> m_text;
    double m_indentWidth = 0;
    QRectF m_checkbox;
    QPointF m_textOrigin;
};

class ListItemComponentBuilder : public ComponentBuilder {
public:
    MutableComponentViewModelPtr createViewModel(const MutableDocument &document,
                                                 const std::shared_ptr<const DocumentNode> &node) const override;
    std::unique_ptr<Component> createComponent(const SingleColumnDocumentComponentContext &context,
                                               const ComponentViewModelPtr &viewModel) const override;
};

class TaskComponentBuilder : public ComponentBuilder {
public:
    // Keeps the address without owning the editor, so the editor must live at least as long as the
    // builder uses it.
    explicit TaskComponentBuilder(Editor &editor) : m_editor(&editor) {}
    MutableComponentViewModelPtr createViewModel(const MutableDocument &document,
                                                 const std::shared_ptr<const DocumentNode> &node) const override;
    std::unique_ptr<Component> createComponent(const SingleColumnDocumentComponentContext &context,
                                               const ComponentViewModelPtr &viewModel) const override;

private:
    Editor *m_editor;
};

} // namespace folivane
