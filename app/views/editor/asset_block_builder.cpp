/*
 * Keeps an attachment paragraph's metadata with its view model and draws the paragraph as a bar
 * around its editable text. The view-model step stores the metadata in the shared cache under the
 * node id, and the component step reads it back from there, so a node must pass through the first
 * before the second can build anything for it. The component step turns the stored values into the
 * surface's content, including the open action. The surface works out its rectangles in layout;
 * painting and hit testing only read them, so layout has to run first.
 */
#include "views/editor/asset_block_builder.h"

#include "core/diagnostics/diagnostic_log.h"
#include "core/media/attachment_refs.h"
#include "folivane/layout/paragraph_component.h"
#include "views/editor/kept_metadata_view_model.h"
#include "folivane/model/document_node.h"
#include "theme/colors.h"
#include "ui/common/material_icons.h"
#include "utils/errors.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainterPath>
#include <QPalette>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace zd {

using namespace folivane;

namespace {

constexpr char32_t kOpenInNewIcon = 0xE89E;
constexpr double kPadH = 10;
constexpr double kPadV = 6;
constexpr double kMarginV = 2;
// Added on each side of an icon to make its tap box: an 18 px icon gets a 30 px box.
constexpr double kIconPad = 6;
constexpr double kRadius = 12;

// Layout measures the size text with this font and paint draws it with the same one, so the
// reserved width fits.
QFont sizeFont() {
    QFont f;
    f.setPixelSize(12);
    return f;
}

// A value of another type, such as a number, counts as missing here instead of being converted to
// text.
std::optional<QString> nonEmptyString(const QVariant &value) {
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    const QString s = value.toString();
    return s.isEmpty() ? std::nullopt : std::optional<QString>(s);
}

// Accepts numeric types only; text and negative numbers give none. An unsigned value too large for
// qint64 turns negative in the conversion and is dropped by the same check.
std::optional<qint64> sizeOf(const QVariant &value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong: {
        const qint64 v = value.toLongLong();
        return v < 0 ? std::nullopt : std::optional<qint64>(v);
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        // The upper bound lies just under 2^63 (about 9.22e18), because casting a larger double to
        // qint64 is undefined. A fraction is cut off, so 12.9 becomes 12.
        if (!std::isfinite(d) || d < 0 || d >= 9.2e18)
            return std::nullopt;
        return qint64(std::trunc(d));
    }
    default:
        return std::nullopt;
    }
}

} // namespace

std::optional<QString> AssetBlockComponentBuilder::referenceToOpen(const QString &resourceId) {
    const QString id = resourceId.trimmed();
    if (id.isEmpty())
        return std::nullopt;
    // Has to come before the scheme test, which would reject these links as well.
    if (isAttachmentReference(id))
        return id;
    // A scheme is a letter, then letters, digits, "+", "-" or ".", then a colon.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.\\-]*:"));
    if (scheme.match(id).hasMatch())
        return std::nullopt;
    return QStringLiteral("att://") + QString::fromUtf8(QUrl::toPercentEncoding(id));
}

MutableComponentViewModelPtr AssetBlockComponentBuilder::createViewModel(const MutableDocument &document,
                                                                         const std::shared_ptr<const DocumentNode> &node) const {
    const auto paragraph = nodeAs<ParagraphNode>(node);
    if (!paragraph || !m_config.cache)
        return nullptr;
    if (paragraph->blockType() != QLatin1String("asset_block")) {
        // A paragraph that stopped being an attachment loses its entry, so createComponent, which
        // asks the cache, no longer claims it.
        m_config.cache->forget(paragraph->id());
        return nullptr;
    }
    QVariantMap kept;
    // Keys the paragraph lacks are left out instead of stored as invalid values; createComponent
    // relies on this when it tests for "size_bytes".
    for (const char *key : {"resource_id", "display_name", "mime", "size_bytes", "size"})
        if (const QVariant v = paragraph->getMetadataValue(QString::fromLatin1(key)); v.isValid())
            kept.insert(QString::fromLatin1(key), v);
    // Must stay ahead of the return below, which moves the map into the view model.
    m_config.cache->remember(paragraph->id(), kept);
    const auto vm = std::dynamic_pointer_cast<ParagraphComponentViewModel>(ParagraphComponentBuilder().createViewModel(document, node));
    return vm ? std::make_shared<KeptMetadataViewModel>(*vm, std::move(kept)) : nullptr;
}

std::unique_ptr<Component> AssetBlockComponentBuilder::createComponent(const SingleColumnDocumentComponentContext &context,
                                                                       const ComponentViewModelPtr &viewModel) const {
    const auto *paragraph = dynamic_cast<const ParagraphComponentViewModel *>(viewModel.get());
    // The cache entry is what marks a paragraph as an attachment here, since the block type is not
    // looked at again.
    if (!paragraph || !m_config.cache || !m_config.cache->contains(paragraph->nodeId))
        return nullptr;
    auto child = KeptMetadataViewModel::textComponent(context, viewModel);
    if (!child)
        return nullptr;
    const QVariantMap meta = m_config.cache->metadataOf(paragraph->nodeId);
    const std::optional<QString> resourceId = nonEmptyString(meta.value(QStringLiteral("resource_id")));
    // This name picks the icon and goes to the opener; the visible name is the child's paragraph
    // text. A lone zero-width space counts as no name.
    QString name = nonEmptyString(meta.value(QStringLiteral("display_name"))).value_or(paragraph->text.text());
    if (name == QString(QChar(0x200B)))
        name.clear();
    std::optional<QString> mime;
    if (meta.value(QStringLiteral("mime")).typeId() == QMetaType::QString) {
        const QString m = meta.value(QStringLiteral("mime")).toString().trimmed();
        if (!m.isEmpty())
            mime = m;
    }
    // "size" is read only when "size_bytes" is absent, not when its value is unusable.
    const QVariant size =
        meta.contains(QStringLiteral("size_bytes")) ? meta.value(QStringLiteral("size_bytes")) : meta.value(QStringLiteral("size"));
    AssetSurface::Content content;
    content.displayName = name;
    content.sizeBytes = sizeOf(size);
    content.ink = m_config.textColor.value_or(QGuiApplication::palette().color(QPalette::WindowText));
    if (resourceId && m_config.onOpenAttachment) {
        // Captures copies, so the action does not depend on this builder still existing when the
        // click comes. A standard exception is logged here and does not travel on into the event
        // handling that called the action.
        content.onOpen = [open = m_config.onOpenAttachment, id = *resourceId, name, mime] {
            try {
                open(id, name, mime);
            } catch (const std::exception &e) {
                DiagnosticLog::instance().record(QStringLiteral("[Asset] open failed: ") + errorMessage(e));
            }
        };
    }
    return std::make_unique<AssetSurface>(context.componentKey, std::move(child), std::move(content));
}

// ---------------------------------------------------------------------------------------

AssetSurface::AssetSurface(QString key, std::unique_ptr<Component> child, Content content)
    : BlockBox(std::move(key), std::move(child)), m_content(std::move(content)), m_sizeText(formatBytes(m_content.sizeBytes)) {}

// Compares endings without regard to case, so "Report.PDF" gets the ".pdf" icon; an empty or
// unlisted name gets the last one.
char32_t AssetSurface::iconForFilename(const QString &name) {
    const QString lower = name.toLower();
    const auto endsWithAny = [&lower](std::initializer_list<const char *> endings) {
        for (const char *e : endings)
            if (lower.endsWith(QLatin1String(e)))
                return true;
        return false;
    };
    if (endsWithAny({".pdf"}))
        return 0xE415;
    if (endsWithAny({".zip", ".7z", ".rar"}))
        return 0xE149;
    if (endsWithAny({".mp3", ".wav", ".m4a"}))
        return 0xE405;
    if (endsWithAny({".mp4", ".mov", ".mkv"}))
        return 0xE684;
    return 0xE226;
}

// Units are steps of 1024: 1023 gives "1023 B", 1536 gives "1.5 KB" and 5242880 gives "5.00 MB".
std::optional<QString> AssetSurface::formatBytes(std::optional<qint64> size) {
    if (!size || *size < 0)
        return std::nullopt;
    const double s = double(*size);
    if (*size >= 1073741824LL)
        return QString::number(s / 1073741824.0, 'f', 2) + QStringLiteral(" GB");
    if (*size >= 1048576LL)
        return QString::number(s / 1048576.0, 'f', 2) + QStringLiteral(" MB");
    if (*size >= 1024)
        return QString::number(s / 1024.0, 'f', 1) + QStringLiteral(" KB");
    return QString::number(*size) + QStringLiteral(" B");
}

// Reserves the fixed parts first and gives the name what is left, at least 0. With 18 px icons, a
// 40 px size text and an open button, 400 px leaves 400 - 142 = 258 for the name. A name 20 px
// high then sits in a 30 px row, giving a 42 px bar and a total height of 46. An unbounded width
// is treated as 0.
QSizeF AssetSurface::layout(double maxWidth) {
    const double width = std::isfinite(maxWidth) ? maxWidth : 0;
    const double tap = m_content.iconSize + 2 * kIconPad;
    const double sizeWidth = m_sizeText ? QFontMetricsF(sizeFont()).horizontalAdvance(*m_sizeText) : 0;
    double used = 2 * kPadH + tap + 8;
    if (m_sizeText)
        used += 8 + sizeWidth;
    if (m_content.onOpen)
        used += 6 + tap;
    const QSizeF name = child().layout(std::max(0.0, width - used));
    const double row = std::max(tap, name.height());
    m_bar = QRectF(0, kMarginV, width, row + 2 * kPadV);
    const double rowTop = m_bar.top() + kPadV;
    m_icon = QRectF(kPadH, rowTop + (row - tap) / 2, tap, tap);
    const double nameX = m_icon.right() + 8;
    setChildOrigin(QPointF(nameX, rowTop + (row - name.height()) / 2));
    // The right side is placed from the edge inwards: open button, then size text. In the 400 px
    // case the button spans 360 to 390 and the size 314 to 354, 8 px after the name's end at 306.
    double right = m_bar.right() - kPadH;
    // Cleared first so that without an open action the box stays empty and actionAt finds no hit
    // in it.
    m_open = QRectF();
    if (m_content.onOpen) {
        m_open = QRectF(right - tap, rowTop + (row - tap) / 2, tap, tap);
        right = m_open.left() - 6;
    }
    m_sizeRect = m_sizeText ? QRectF(right - sizeWidth, rowTop, sizeWidth, row) : QRectF();
    m_size = QSizeF(width, m_bar.height() + 2 * kMarginV);
    return m_size;
}

// Takes a point in the same coordinates as the layout rectangles, without the paint offset. A
// click on the name or the size yields no action and is left to the text.
std::function<void()> AssetSurface::actionAt(QPointF local) const {
    if (!m_content.onOpen)
        return {};
    if (m_icon.contains(local) || m_open.contains(local))
        return m_content.onOpen;
    return {};
}

void AssetSurface::paint(QPainter &painter, const QPointF &topLeft) const {
    const QColor c = m_content.ink;
    const QRectF bar = m_bar.translated(topLeft);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath path;
    // The half-pixel inset centres the 1 px outline on whole pixels and keeps it inside the bar.
    path.addRoundedRect(bar.adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    painter.fillPath(path, colorWithOpacity(c, 0.06));
    painter.setPen(QPen(colorWithOpacity(c, 0.16), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    const QColor faint = colorWithOpacity(c, 0.72);
    painter.setPen(faint);
    painter.setFont(MaterialIcons::font(int(m_content.iconSize)));
    painter.drawText(m_icon.translated(topLeft), Qt::AlignCenter, MaterialIcons::text(iconForFilename(m_content.displayName)));
    if (m_content.onOpen)
        painter.drawText(m_open.translated(topLeft), Qt::AlignCenter, MaterialIcons::text(kOpenInNewIcon));
    if (m_sizeText) {
        painter.setFont(sizeFont());
        painter.drawText(m_sizeRect.translated(topLeft), Qt::AlignVCenter | Qt::AlignRight, *m_sizeText);
    }
    // Restored before the base class paints, so the icon font and faint pen do not leak into it;
    // painting it last puts its output above the bar's fill.
    painter.restore();
    BlockBox::paint(painter, topLeft);
}

} // namespace zd
