/*
 * Builds canvas nodes and edges from the collected inputs of a free section and hands them to the
 * JSON Canvas adapter. Cards go first, because the set of written ids decides which connectors may
 * follow. Texts are copied into the nodes unchanged, so a caller that wants the markup cleaned
 * must run jsonCanvasNodeText on them beforehand.
 */
#include "core/editor/section_json_canvas.h"

#include "core/canvas/json_canvas_adapter.h"
#include "core/editor/section_connectors.h"

#include <QRegularExpression>
#include <QSet>

#include <cmath>

namespace zd {

namespace {
const QSet<QString> &exportedFrames() {
    static const QSet<QString> frames{QStringLiteral("solid"), QStringLiteral("dashed"), QStringLiteral("none")};
    return frames;
}
} // namespace

CanvasData sectionToCanvasData(const SectionCanvasInput &input) {
    CanvasData data;
    QSet<QString> exported;
    for (const QString &id : input.cardIds) {
        const auto box = input.boxes.constFind(id);
        // A repeated id is written once, so node ids stay unique among the nodes.
        if (box == input.boxes.cend() || exported.contains(id))
            continue;
        CanvasNode node;
        node.id = id;
        node.type = QStringLiteral("text");
        node.x = box->x();
        node.y = box->y();
        node.width = box->w();
        const double h = input.heights.value(id, 0);
        node.height = std::isfinite(h) && h > 0 ? h : free_layout::kFallbackHeight;
        node.zIndex = box->z();
        node.text = input.texts.value(id);
        if (input.colors.contains(id))
            node.color = input.colors.value(id);
        // A frame outside the exported three leaves borderStyle unset.
        if (const QString frame = input.frames.value(id); exportedFrames().contains(frame))
            node.borderStyle = frame;
        data.nodes.push_back(std::move(node));
        exported.insert(id);
    }
    // A connector to a card that is not written would point at nothing in the file.
    data.edges = sectionEdgesOf(input.attrs, exported);
    return data;
}

Json sectionToJsonCanvas(const SectionCanvasInput &input) { return JsonCanvasAdapter::toJsonCanvas(sectionToCanvasData(input)); }

QString jsonCanvasNodeText(const QString &markdown) {
    // The lazy match ends at the nearest closing tag, even across line breaks, so two highlights
    // in one text stay two.
    static const QRegularExpression mark(QStringLiteral("<mark\\b[^>]*>(.*?)</mark>"),
                                         QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression span(QStringLiteral("</?span\\b[^>]*>"));
    QString text = markdown;
    text.replace(mark, QStringLiteral("==\\1=="));
    text.remove(span);
    return text;
}

} // namespace zd
