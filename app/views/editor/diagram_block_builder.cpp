/*
 * Turns paragraphs whose block type is "diagram" into view models, and those into surfaces that
 * draw the rendered picture or, without one, the code as text. The builder's set of node ids links
 * the two steps: a component is made only for an id recorded while its view model was created. A
 * surface starts rendering in its constructor; triggerRender stores the finished result and
 * invalidates the layout, layout decodes the PNG and places it, and paint draws from what layout
 * left, so layout has to run first. Menu entries use the last good result or go out through the
 * callbacks; the surface does not edit its own copy of the model.
 */
#include "views/editor/diagram_block_builder.h"

#include "views/editor/block_clean_menu.h"

#include "core/diagram/diagram_backend_support.h"
#include "core/diagram/diagram_render_service.h"

#include "folivane/model/document_node.h"

#include <QClipboard>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QPainter>
#include <QSaveFile>
#include <QtDebug>

#include <algorithm>
#include <cmath>

namespace zd {

namespace {

constexpr char16_t kZwsp = 0x200B;
// createViewModel reads the keys in this order, so the entries of a model's layout list come in a
// fixed order and equals can compare the lists directly.
const char *const kLayoutKeys[] = {"layoutFontSize", "layoutNodeSpacing", "layoutRankSpacing", "layoutPadding"};

// Goes by the stored type, not by whether the value could be converted: the string "12" and a bool
// are both refused, and so is the invalid variant that a missing key gives.
bool isNumber(const QVariant &v) {
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float: return true;
    default: return false;
    }
}

// Shared by layout, which measures the text, and paint, which draws it; with different fonts the
// wrapped lines would no longer fit the measured height.
QFont previewFont() {
    QFont font(QStringLiteral("monospace"));
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(13);
    return font;
}

} // namespace

// ---------------------------------------------------------------------------------------
DiagramBlockViewModel::DiagramBlockViewModel(QString nodeId)
    : SingleColumnLayoutComponentViewModel(std::move(nodeId), QDateTime::fromMSecsSinceEpoch(0, Qt::UTC)) {}

folivane::MutableComponentViewModelPtr DiagramBlockViewModel::copy() const {
    return std::make_shared<DiagramBlockViewModel>(*this);
}

bool DiagramBlockViewModel::equals(const folivane::SingleColumnLayoutComponentViewModel &other) const {
    // A view model of another type makes the cast null, which counts as unequal.
    const auto *d = dynamic_cast<const DiagramBlockViewModel *>(&other);
    return d && d->nodeId == nodeId && d->code == code && d->language == language && d->theme == theme &&
           d->accentColor == accentColor && d->layout == layout && d->displayWidth == displayWidth &&
           d->renderWidth == renderWidth && d->align == align && d->textLength == textLength;
}

// Uses only fields that equals compares, so equal models always hash alike. The layout list and
// textLength are left out, which can only cause extra collisions; an unset width likewise hashes
// as -1 although equals tells the two apart.
size_t DiagramBlockViewModel::hash() const {
    return qHashMulti(0, nodeId, code, language, theme.value_or(QString()), accentColor.value_or(QString()), align,
                      renderWidth.value_or(-1), displayWidth.value_or(-1));
}

// ---------------------------------------------------------------------------------------
DiagramComponentBuilder::DiagramComponentBuilder(DiagramStyle style, DiagramCallbacks callbacks,
                                                     DiagramRenderService *service)
    : m_style(std::move(style)), m_callbacks(std::move(callbacks)), m_service(service) {}

folivane::MutableComponentViewModelPtr DiagramComponentBuilder::createViewModel(
    const folivane::MutableDocument &, const std::shared_ptr<const folivane::DocumentNode> &node) const {
    const auto paragraph = folivane::nodeAs<folivane::ParagraphNode>(node);
    if (!paragraph)
        return nullptr;
    if (paragraph->blockType() != u"diagram") {
        // A paragraph can stop being a diagram while keeping its id, so the id is withdrawn here;
        // otherwise createComponent would still accept an old view model for it.
        m_nodeIds.erase(paragraph->id());
        return nullptr;
    }
    // The set is mutable because this method is const, yet has to leave the id for createComponent
    // to find.
    m_nodeIds.insert(paragraph->id());
    auto model = std::make_shared<DiagramBlockViewModel>(paragraph->id());
    model->code = paragraph->text().text();
    // Empty code still counts as length 1, so the atomic block never gets a length of zero.
    model->textLength = std::max<int>(1, int(model->code.size()));
    // Metadata of an unexpected type is ignored here and below, which leaves the field at its
    // default or unset.
    const QVariant language = paragraph->getMetadataValue(QStringLiteral("diagramLanguage"));
    if (language.metaType().id() == QMetaType::QString)
        model->language = language.toString();
    const QVariant options = paragraph->getMetadataValue(QStringLiteral("diagramOptions"));
    if (options.metaType().id() == QMetaType::QVariantMap) {
        const QVariantMap map = options.toMap();
        if (map.value(QStringLiteral("theme")).metaType().id() == QMetaType::QString)
            model->theme = map.value(QStringLiteral("theme")).toString();
        if (map.value(QStringLiteral("accentColor")).metaType().id() == QMetaType::QString)
            model->accentColor = map.value(QStringLiteral("accentColor")).toString();
        for (const char *key : kLayoutKeys) {
            const QVariant v = map.value(QString::fromLatin1(key));
            // Fractions are cut towards zero: 12.9 is stored as 12. A key that is missing or not
            // numeric adds no entry, so the list holds only what was set.
            if (isNumber(v))
                model->layout.emplace_back(QString::fromLatin1(key), int(std::trunc(v.toDouble())));
        }
    }
    if (const QVariant w = paragraph->getMetadataValue(QStringLiteral("diagramWidth")); isNumber(w))
        model->displayWidth = w.toDouble();
    if (const QVariant w = paragraph->getMetadataValue(QStringLiteral("diagramRenderWidth")); isNumber(w))
        model->renderWidth = int(std::trunc(w.toDouble()));
    if (const QVariant a = paragraph->getMetadataValue(QStringLiteral("diagramAlign")); a.metaType().id() == QMetaType::QString)
        model->align = a.toString();
    return model;
}

std::unique_ptr<folivane::Component> DiagramComponentBuilder::createComponent(
    const folivane::SingleColumnDocumentComponentContext &context, const folivane::ComponentViewModelPtr &viewModel) const {
    const auto *model = dynamic_cast<const DiagramBlockViewModel *>(viewModel.get());
    // Refuses foreign view models and ids not in the set, so createViewModel must have seen the
    // node first.
    if (!model || !m_nodeIds.contains(model->nodeId))
        return nullptr;
    // The surface keeps a reference to the service, so one passed to the builder must outlive
    // every surface made with it.
    DiagramRenderService &service = m_service ? *m_service : DiagramRenderService::instance();
    return std::make_unique<DiagramSurface>(context.componentKey, *model, m_style, m_callbacks, service);
}

// ---------------------------------------------------------------------------------------
DiagramSurface::DiagramSurface(QString key, const DiagramBlockViewModel &viewModel, DiagramStyle style,
                                   DiagramCallbacks callbacks, DiagramRenderService &service)
    : AtomicBlockComponent(std::move(key), viewModel.textLength), m_model(viewModel), m_style(std::move(style)),
      m_callbacks(std::move(callbacks)), m_service(service) {
    // The block's own theme wins over the style's default. It is settled before triggerRender is
    // called below, because buildRenderOptions reads it.
    m_currentTheme = m_model.theme.value_or(m_style.defaultTheme);
    m_ink = m_style.inkColorHex.isEmpty() ? QColor(0x1a, 0x1a, 0x1a) : diagramParseHexColor(m_style.inkColorHex);
    m_paper = m_style.paperColorHex.isEmpty() ? QColor(Qt::white) : diagramParseHexColor(m_style.paperColorHex);
    // A picture made earlier for this code shows at once while the render runs.
    if (auto cached = m_service.peekCacheForCode(cleanZwsp(m_model.code), m_model.language); cached && cached->hasOutput())
        m_lastGoodResult = cached;
    // Comes last, when the theme and all members are set. The returned task is not kept; the
    // coroutine guards itself with m_alive.
    triggerRender(cleanZwsp(m_model.code));
}

DiagramSurface::~DiagramSurface() = default;

// Takes the text by value, so the caller's string, such as m_model.code, keeps its zero-width
// spaces while the renderer, the clipboard and the preview get the text without them.
QString DiagramSurface::cleanZwsp(QString text) {
    text.remove(QChar(kZwsp));
    return text;
}

// Matches the start of the locale name, so "zh_CN" and "zh-Hans" both give Chinese and "de_AT"
// gives German. Any other name, an empty one included, falls back to English.
QString DiagramSurface::text(const char *english, const char *chinese, const char *german) const {
    if (m_style.localeName.startsWith(QStringLiteral("zh")))
        return QString::fromUtf8(chinese);
    if (m_style.localeName.startsWith(QStringLiteral("de")))
        return QString::fromUtf8(german);
    return QString::fromUtf8(english);
}

// Without a toast callback the message goes to the log instead of being lost.
void DiagramSurface::toast(const QString &message) const {
    if (m_callbacks.showToast)
        m_callbacks.showToast(message);
    else
        qWarning().noquote() << "[DiagramBlock]" << message;
}

DiagramRenderOptions DiagramSurface::buildRenderOptions() const {
    DiagramRenderOptions o;
    o.set(QStringLiteral("paperColor"), m_style.paperColorHex);
    o.set(QStringLiteral("inkColor"), m_style.inkColorHex);
    o.set(QStringLiteral("theme"), m_currentTheme);
    // An unset width is left out of the options altogether, not sent as zero.
    if (m_model.renderWidth)
        o.set(QStringLiteral("renderWidth"), *m_model.renderWidth);
    // Accent colour and layout numbers count only for the "custom" theme; under another theme they
    // stay in the model but are not sent.
    if (m_currentTheme == u"custom") {
        if (m_model.accentColor)
            o.set(QStringLiteral("accentColor"), *m_model.accentColor);
        for (const auto &[key, value] : m_model.layout)
            o.set(key, value);
    }
    return o;
}

// Joins the parts with "|". An unset render width keeps its empty slot, so the positions hold:
// "#ffffff|#222222|modern|" has four parts, and the "custom" theme adds the accent colour as a
// fifth.
QString DiagramSurface::renderSignature() const {
    QStringList parts = {m_style.paperColorHex, m_style.inkColorHex, m_currentTheme,
                         m_model.renderWidth ? QString::number(*m_model.renderWidth) : QString()};
    if (m_currentTheme == u"custom")
        parts << m_model.accentColor.value_or(QString());
    return parts.join(QLatin1Char('|'));
}

// Takes the code by value, so the coroutine owns it across the suspension. Everything up to the
// co_await runs in the caller; the rest may run much later, when the surface could be gone or a
// newer render started.
QCoro::Task<void> DiagramSurface::triggerRender(QString code) {
    if (code.trimmed().isEmpty()) {
        m_lastResult.reset();
        m_isRendering = false;
        co_return;
    }
    // Gives each render its own number. If render 1 finishes after render 2 has started, 1 no
    // longer equals m_renderSeq and its result is dropped, while m_isRendering stays true for
    // render 2.
    const int seq = ++m_renderSeq;
    m_isRendering = true;
    const std::weak_ptr<int> alive = m_alive;
    const DiagramRenderOptions options = buildRenderOptions();
    const QString language = m_model.language;
    DiagramRenderResult result = co_await m_service.render(code, language, options);
    // The alive check must come first: once the surface is destroyed, reading m_renderSeq would
    // touch freed memory. m_alive is the only owner of the token, so it expires with the surface.
    if (alive.expired() || seq != m_renderSeq)
        co_return;
    m_lastResult = result;
    m_isRendering = false;
    // A result without output still lands in m_lastResult for its diagnostics, but the last good
    // result and its picture stay, so a failed render does not blank the block.
    if (result.hasOutput()) {
        m_lastGoodResult = result;
        // Dropping the decoded image makes the next layout decode the new PNG.
        m_picture = QImage();
    }
    invalidateLayout();
}

QString DiagramSurface::noticeText() const {
    if (m_pictureRect.isValid() && !m_picture.isNull())
        return QString();
    if (cleanZwsp(m_model.code).trimmed().isEmpty())
        return text("Click to add diagram", "点击添加图表", "Klicken, um ein Diagramm hinzuzufügen");
    // The preview is the code, a blank line and the message of the last diagnostic.
    QString out = cleanZwsp(m_model.code);
    if (m_lastResult && !m_lastResult->diagnostics.empty())
        out += QStringLiteral("\n\n") + m_lastResult->diagnostics.back().message;
    // Adds the placeholder notice when it is among the diagnostics but not the last one; the
    // contains test keeps it from appearing twice. With no result yet, the loop runs over an empty
    // temporary list.
    for (const auto &d : m_lastResult ? m_lastResult->diagnostics : std::vector<DiagramDiagnostic>{})
        if (d.message == PlaceholderBackend::kNotice && !out.contains(d.message))
            out += QStringLiteral("\n") + d.message;
    return out;
}

// Works from the last good result and falls back to text when no image can be decoded. Both
// branches set m_pictureRect, which paint and noticeText read.
QSizeF DiagramSurface::layout(double maxWidth) {
    // Leaves 8 px free on each side.
    const double available = std::max(0.0, maxWidth - 16);
    const std::optional<DiagramRenderResult> &shown = m_lastGoodResult;
    if (shown && shown->pngBytes && m_picture.isNull()) {
        m_picture.loadFromData(*shown->pngBytes, "PNG");
        // With the scale as pixel ratio, sizes come out in logical pixels: a 1600x800 PNG at scale
        // 2 counts as 800x400. It is set after loading, since loading replaces the image.
        if (!m_picture.isNull())
            m_picture.setDevicePixelRatio(shown->scale.value_or(1.0));
    }
    if (!m_picture.isNull()) {
        QSizeF natural = QSizeF(m_picture.size()) / m_picture.devicePixelRatio();
        // A chosen width is held between 80 and the available width. The upper bound is raised to
        // at least 80 because std::clamp needs its bounds in order, so in a very narrow column the
        // picture may be wider than the space. Without a chosen width the picture shrinks to fit
        // but is never enlarged.
        double width = m_model.displayWidth ? std::clamp(*m_model.displayWidth, 80.0, std::max(80.0, available))
                                            : std::min(natural.width(), available);
        width = std::max(1.0, width);
        // Keeps the proportions: 800x400 in a 700 px column has 684 available, so it becomes
        // 684x342. The test avoids a division by zero.
        const double height = natural.width() > 0 ? natural.height() * width / natural.width() : natural.height();
        // Any alignment other than "left" or "right" stays centred. For a 300 px picture in a 700
        // px column, x is 200 centred, 8 on the left and 392 on the right.
        double x = (maxWidth - width) / 2;
        if (m_model.align == u"left")
            x = 8;
        else if (m_model.align == u"right")
            x = maxWidth - 8 - width;
        m_pictureRect = QRectF(x, m_style.blockMarginV, width, std::max(60.0, height));
        return finishLayout(QSizeF(maxWidth, m_pictureRect.height() + 2 * m_style.blockMarginV));
    }
    m_pictureRect = QRectF();
    const QFontMetricsF metrics(previewFont());
    // The width is maxWidth less 32, the same as the text area in paint: 8 px outside and 8 px
    // inside the frame on each side. The huge height lets the text wrap without a limit.
    const QRectF box = metrics.boundingRect(QRectF(0, 0, std::max(1.0, available - 16), 1e6),
                                            Qt::TextWordWrap | Qt::AlignLeft, noticeText());
    // The 24 px are the 12 px above and below the text in paint. With the default margin of 6,
    // text 50 px high gives 74 + 12 = 86.
    return finishLayout(QSizeF(maxWidth, std::max(60.0, box.height() + 24) + 2 * m_style.blockMarginV));
}

// Draws only what layout prepared and decodes nothing itself. After a new result has cleared
// m_picture, the text branch is drawn until layout runs again.
void DiagramSurface::paint(QPainter &painter, const QPointF &topLeft) const {
    painter.save();
    if (!m_picture.isNull() && m_pictureRect.isValid()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // m_pictureRect is relative to the component, so it is moved to where the component
        // stands.
        painter.drawImage(m_pictureRect.translated(topLeft), m_picture);
    } else {
        // These insets mirror the ones layout used for the text; change them together, or the text
        // will be cut off or wrap differently.
        const QRectF frame(topLeft.x() + 8, topLeft.y() + m_style.blockMarginV, size().width() - 16,
                           size().height() - 2 * m_style.blockMarginV);
        QColor border = m_ink;
        border.setAlphaF(0.15f);
        painter.setPen(QPen(border, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(frame, 6, 6);
        QColor ink = m_ink;
        ink.setAlphaF(0.7f);
        painter.setPen(ink);
        painter.setFont(previewFont());
        painter.drawText(frame.adjusted(8, 12, -8, -12), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, noticeText());
    }
    painter.restore();
}

// Builds the entries from the present state. Their ids are the strings runMenuEntry compares
// against, so a renamed id has to change in both places.
std::vector<BlockMenuItem> DiagramSurface::blockMenuItems() const {
    const bool hasPng = m_lastGoodResult && m_lastGoodResult->pngBytes;
    // An SVG alone is enough for saving, while copying the image needs the PNG bytes.
    const bool hasImage = hasPng || (m_lastGoodResult && m_lastGoodResult->svg);
    auto mark = [this](const char *align) {
        return m_model.align == QLatin1String(align) ? std::optional<QString>(QStringLiteral("✓")) : std::nullopt;
    };
    std::vector<BlockMenuItem> items;
    items.push_back({"edit", 0xE3C9, text("Edit", "编辑", "Bearbeiten")});
    items.push_back(BlockMenuItem::separator());
    if (hasPng)
        items.push_back({"copy_image", 0xE14D, text("Copy Image", "复制图片", "Bild kopieren")});
    // The separator belongs to this group, so without an image no two separators follow each
    // other.
    if (hasImage) {
        items.push_back({"save_as", 0xE161, text("Save As...", "另存为...", "Sichern unter …")});
        items.push_back(BlockMenuItem::separator());
    }
    // The part after "align_" is the value written to the metadata, and also the one mark compares
    // with the model to set the tick.
    items.push_back({"align_left", 0xE236, text("Align Left", "左对齐", "Linksbündig"), true, false, false, mark("left")});
    items.push_back({"align_center", 0xE234, text("Align Center", "居中", "Zentriert"), true, false, false, mark("center")});
    items.push_back({"align_right", 0xE237, text("Align Right", "右对齐", "Rechtsbündig"), true, false, false, mark("right")});
    items.push_back(BlockMenuItem::separator());
    items.push_back({"copy_code", 0xE86F, text("Copy Code", "复制代码", "Code kopieren")});
    items.push_back({"duplicate", 0xE14D, text("Duplicate", "复制图表块", "Duplizieren")});
    if (m_model.displayWidth)
        items.push_back({"reset_size", 0xE85B, text("Reset Size", "重置大小", "Größe zurücksetzen")});
    items.push_back(BlockMenuItem::separator());
    items.push_back({"delete", 0xE872, text("Delete", "删除", "Löschen"), true, true});
    return items;
}

// Copying and saving happen here; the other entries handled are passed to callbacks, and an unset
// callback makes its entry do nothing.
void DiagramSurface::runMenuEntry(const QString &id, const std::function<QString(const QString &)> &pickPath) {
    // A copy, so the reference the callbacks receive does not point into this surface's model.
    const QString node = m_model.nodeId;
    if (id == u"copy_image") {
        if (!m_lastGoodResult || !m_lastGoodResult->pngBytes)
            return;
        auto *mime = new QMimeData;
        mime->setData(QStringLiteral("image/png"), *m_lastGoodResult->pngBytes);
        // The clipboard takes ownership of the mime object, so it is not deleted here.
        QGuiApplication::clipboard()->setMimeData(mime);
        toast(text("Diagram image copied to clipboard", "图表图片已复制到剪贴板", "Diagrammbild in die Zwischenablage kopiert"));
    } else if (id == u"copy_code") {
        QGuiApplication::clipboard()->setText(cleanZwsp(m_model.code));
        toast(text("Diagram code copied to clipboard", "图表代码已复制到剪贴板", "Diagrammcode in die Zwischenablage kopiert"));
    } else if (id == u"save_as") {
        if (!pickPath)
            return;
        // The time in milliseconds makes successive suggestions differ.
        const QString path =
            pickPath(QStringLiteral("diagram_%1.png").arg(QDateTime::currentMSecsSinceEpoch()));
        // An empty path means the dialog was cancelled.
        if (!path.isEmpty())
            saveImageTo(path);
    } else if (id.startsWith(QStringLiteral("align_"))) {
        // mid(6) cuts off "align_", so "align_left" stores "left".
        if (m_callbacks.onMetadataChanged)
            m_callbacks.onMetadataChanged(node, QStringLiteral("diagramAlign"), QVariant(id.mid(6)));
    } else if (id == u"reset_size") {
        // No value clears the chosen width, so layout goes back to the picture's natural width.
        if (m_callbacks.onWidthChanged)
            m_callbacks.onWidthChanged(node, std::nullopt);
    } else if (id == u"duplicate") {
        if (m_callbacks.onDuplicate)
            m_callbacks.onDuplicate(node);
    } else if (id == u"delete") {
        if (m_callbacks.onDelete)
            m_callbacks.onDelete(node);
    }
}

QWidget *DiagramSurface::showBlockMenu(QWidget *context, QPointF globalPosition) {
    // The menu can outlive the surface, so the callback holds this weak token and tests it before
    // touching self.
    const std::weak_ptr<int> alive = m_alive;
    DiagramSurface *self = this;
    // Becomes null if the widget is destroyed while the menu is open; the save dialog then opens
    // without a parent.
    const QPointer<QWidget> parent(context);
    return openBlockCleanMenu(context, m_ink, blockMenuItems(), m_paper, globalPosition,
                              [alive, self, parent](std::optional<QString> chosen) {
                                  if (!chosen || alive.expired())
                                      return;
                                  // Asked when the choice is made, not when the menu opens, so the
                                  // SVG filter matches the result held at that moment.
                                  const bool hasSvg = self->m_lastGoodResult && self->m_lastGoodResult->svg;
                                  const QString title = self->text("Save As...", "另存为...", "Sichern unter …");
                                  auto pick = [parent, hasSvg, title](const QString &suggestion) {
                                      const QString filter = hasSvg ? QStringLiteral("PNG (*.png);;SVG (*.svg)")
                                                                    : QStringLiteral("PNG (*.png)");
                                      return QFileDialog::getSaveFileName(parent, title, suggestion, filter);
                                  };
                                  self->runMenuEntry(*chosen, pick);
                              });
}

std::optional<QString> DiagramSurface::saveImageTo(const QString &chosen) {
    if (!m_lastGoodResult)
        return std::nullopt;
    QString path = chosen;
    QByteArray bytes;
    // Compares a lower-cased copy, so "A.SVG" counts as SVG while the path keeps its own spelling.
    const bool svgPath = path.toLower().endsWith(QStringLiteral(".svg"));
    if (svgPath && m_lastGoodResult->svg) {
        bytes = m_lastGoodResult->svg->toUtf8();
    } else if (m_lastGoodResult->pngBytes) {
        bytes = *m_lastGoodResult->pngBytes;
        // PNG bytes never go into a file named as SVG.
        if (svgPath)
            path = path.left(path.size() - 4) + QStringLiteral(".png");

    } else {
        return std::nullopt;
    }
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and replaces the target only in commit, so a failed or
    // short write leaves an existing file as it was. The order matters: commit is reached only
    // after all bytes were taken.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        qWarning() << "[DiagramBlock] saving the picture failed:" << path << file.errorString();
        toast(text("Could not save the diagram: ", "无法保存图表：", "Diagramm nicht gespeichert: ") + file.errorString());
        return std::nullopt;
    }
    toast(text("Saved to: ", "已保存到: ", "Gespeichert unter: ") + path);
    return path;
}

// The first line that is neither blank nor starts with "%%" or "---" decides. For "%% note"
// followed by "  sequenceDiagram", the second line is trimmed and lower-cased and gives
// "sequence".
std::optional<QString> DiagramSurface::detectDiagramType(const QString &code) {
    struct Prefix {
        const char *prefix;
        const char *type;
    };
    // Prefixes must be lower case, as they are compared with the lower-cased line. The space in
    // "graph " keeps longer words such as "graphics" from matching, while "graph TD" gives
    // "flowchart".
    static const Prefix prefixes[] = {
        {"graph ", "flowchart"}, {"flowchart", "flowchart"}, {"sequencediagram", "sequence"}, {"classdiagram", "class"},
        {"statediagram", "state"}, {"erdiagram", "er"}, {"gantt", "gantt"}, {"pie", "pie"}, {"mindmap", "mindmap"},
        {"gitgraph", "gitgraph"}, {"timeline", "timeline"}, {"journey", "journey"}, {"quadrantchart", "quadrant"},
        {"xychart", "xychart"}, {"block-beta", "block"}, {"sankey", "sankey"}, {"requirementdiagram", "requirement"},
        {"c4context", "c4"}, {"c4container", "c4"}, {"c4component", "c4"}, {"c4dynamic", "c4"}, {"c4deployment", "c4"},
        {"zenuml", "zenuml"}, {"packet", "packet"}, {"architecture", "architecture"},
    };
    for (const QString &raw : code.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QStringLiteral("%%")) || line.startsWith(QStringLiteral("---")))
            continue;
        const QString lower = line.toLower();
        for (const Prefix &p : prefixes)
            if (lower.startsWith(QLatin1String(p.prefix)))
                return QString::fromLatin1(p.type);
        // Later lines are not searched, so a keyword further down cannot be taken for the type.
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace zd
