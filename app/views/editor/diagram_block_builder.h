#pragma once
// The diagram block: a paragraph whose metadata name it "diagram" and whose text is Mermaid
// code, shown as the picture the diagram render service makes of it. The builder recognises
// such nodes and makes their view model and component; the component renders through the
// service in the note's colours and the block's theme, paints the picture (or the code as a
// preview, with the service's notice, when nothing can draw it) and offers the block's menu
// entries: copy the image or the code, save the picture, align, reset the size, duplicate,
// delete.
#include "views/editor/custom_blocks.h"

#include "core/diagram/diagram_render_types.h"

#include "folivane/layout/component.h"
#include "folivane/layout/layout_view_model.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <QVariantMap>

class QWidget;

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace zd {

class DiagramRenderService;

class DiagramBlockViewModel final : public folivane::SingleColumnLayoutComponentViewModel {
public:
    explicit DiagramBlockViewModel(QString nodeId);

    QString code;
    QString language = QStringLiteral("mermaid");
    std::optional<QString> theme;
    std::optional<QString> accentColor;
    // "layoutFontSize", "layoutNodeSpacing", "layoutRankSpacing", "layoutPadding" that are set.
    std::vector<std::pair<QString, int>> layout;
    std::optional<double> displayWidth;
    std::optional<int> renderWidth;
    QString align = QStringLiteral("center");
    int textLength = 1;

    folivane::MutableComponentViewModelPtr copy() const override;
    bool equals(const folivane::SingleColumnLayoutComponentViewModel &other) const override;
    size_t hash() const override;
};

struct DiagramStyle {
    QString paperColorHex;
    QString inkColorHex;
    QString defaultTheme = QStringLiteral("modern");
    QString localeName;
    double blockMarginV = 6;
};

// What the block asks of the editor; each writes the document (or tells the user).
struct DiagramCallbacks {
    std::function<void(const QString &nodeId, const QString &key, const std::optional<QVariant> &value)> onMetadataChanged;
    std::function<void(const QString &nodeId, std::optional<double> width)> onWidthChanged;
    std::function<void(const QString &nodeId)> onDuplicate;
    std::function<void(const QString &nodeId)> onDelete;
    std::function<void(const QString &message)> showToast;
};

class DiagramComponentBuilder final : public folivane::ComponentBuilder {
public:
    // `service` null: the process-wide render service.
    DiagramComponentBuilder(DiagramStyle style, DiagramCallbacks callbacks, DiagramRenderService *service = nullptr);

    folivane::MutableComponentViewModelPtr createViewModel(
        const folivane::MutableDocument &document, const std::shared_ptr<const folivane::DocumentNode> &node) const override;
    std::unique_ptr<folivane::Component> createComponent(const folivane::SingleColumnDocumentComponentContext &context,
                                                         const folivane::ComponentViewModelPtr &viewModel) const override;

    const std::set<QString> &nodeIds() const { return m_nodeIds; }

private:
    DiagramStyle m_style;
    DiagramCallbacks m_callbacks;
    DiagramRenderService *m_service;
    mutable std::set<QString> m_nodeIds;
};

class DiagramSurface final : public AtomicBlockComponent {
public:
    DiagramSurface(QString key, const DiagramBlockViewModel &viewModel, DiagramStyle style,
                     DiagramCallbacks callbacks, DiagramRenderService &service);
    ~DiagramSurface() override;

    QSizeF layout(double maxWidth) override;
    void paint(QPainter &painter, const QPointF &topLeft) const override;

    const QString &nodeId() const { return m_model.nodeId; }
    const std::optional<DiagramRenderResult> &lastResult() const { return m_lastResult; }
    const std::optional<DiagramRenderResult> &lastGoodResult() const { return m_lastGoodResult; }
    bool isRendering() const { return m_isRendering; }
    int renderSeq() const { return m_renderSeq; }
    QString currentTheme() const { return m_currentTheme; }
    // The picture's box inside the component, empty when none shows.
    QRectF pictureRect() const { return m_pictureRect; }
    // The text shown instead of a picture (the code preview or a notice); empty with a picture.
    QString noticeText() const;

    DiagramRenderOptions buildRenderOptions() const;
    QString renderSignature() const;
    // Renders `code`; completes when the result is stored (or dropped as stale).
    QCoro::Task<void> triggerRender(QString code);

    std::vector<BlockMenuItem> blockMenuItems() const;
    // Runs a chosen entry; "save_as" asks `pickPath` for the file.
    void runMenuEntry(const QString &id, const std::function<QString(const QString &suggestion)> &pickPath = {});
    // Writes the picture to `path`: the SVG text for a ".svg" path when there is one; else the PNG
    // bytes, to a path ending in ".png" (a ".svg" path takes ".png" in its place). Answers the
    // path written, none when nothing was written (a failed write is told in a toast).
    std::optional<QString> saveImageTo(const QString &path);

    // The block's menu at a global position over `context`; a choice made while the block is
    // still shown runs ("save_as" asks for the file in a save dialog). Answers the menu's panel.
    QWidget *showBlockMenu(QWidget *context, QPointF globalPosition);

    static std::optional<QString> detectDiagramType(const QString &code);
    static QString cleanZwsp(QString text);

private:
    QString text(const char *english, const char *chinese, const char *german) const;
    void toast(const QString &message) const;

    DiagramBlockViewModel m_model;
    DiagramStyle m_style;
    DiagramCallbacks m_callbacks;
    DiagramRenderService &m_service;
    QString m_currentTheme;
    std::optional<DiagramRenderResult> m_lastResult;
    std::optional<DiagramRenderResult> m_lastGoodResult;
    bool m_isRendering = false;
    int m_renderSeq = 0;
    QImage m_picture;
    QRectF m_pictureRect;
    QColor m_ink;
    QColor m_paper;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace zd
