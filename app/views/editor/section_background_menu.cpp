/*
 * Runs the colour menu of one section header as a coroutine: it reads the header's stored "color",
 * shows a frosted menu holding a single colour row, waits for the pick and writes it back as a
 * section attribute. The editor is tested before the menu opens and again after the wait, because
 * it can be destroyed or hidden while the coroutine is suspended.
 */
#include "views/editor/section_background_menu.h"

#include "core/editor/section_membership.h"
#include "core/editor/section_ops_settings.h"
#include "theme/colors.h"
#include "ui/common/frosted_menu.h"
#include "views/editor/rich_doc_editor.h"
#include "views/editor/section_colour_row.h"

#include <nlohmann/json.hpp>

namespace zd {

QCoro::Task<void> showSectionBackgroundMenu(QPointer<RichDocEditor> editor, QString headerId, QPointer<QWidget> context,
                                            std::optional<QPoint> globalPoint, bool alignRight) {
    if (!editor || !editor->isVisible() || !isSectionHeader(editor->state().tryGetNodeById(headerId)))
        co_return;
    const Json attrs = sectionAttrsOfNode(editor->state().tryGetNodeById(headerId));
    const auto stored = attrs.find("color");
    // A missing or non-string "color" becomes nullopt, so the row gets no present colour.
    const std::optional<QString> current =
        stored != attrs.end() && stored->is_string() ? std::optional(QString::fromStdString(stored->get<std::string>())) : std::nullopt;
    const QColor paper = colorWithFallback(editor->params().paperColorHex, Qt::white);
    const QColor ink = getHighContrastInkColor(paper);
    std::vector<FrostedMenuEntry> entries;
    entries.push_back(sectionColourRow(current, [](const QString &hex) { return QVariant(hex); }, QVariant(QString())));
    FrostedMenuOptions options;
    options.width = 280;
    options.globalPosition = globalPoint;
    options.alignRight = alignRight || !globalPoint;
    QWidget *anchor = context ? context.data() : editor.data();
    auto shown = showFrostedMenu(anchor, std::move(entries), ink, paper, options);
    const std::optional<QVariant> chosen = co_await std::move(shown);
    // No value means no pick and leaves the attribute alone; a pick holding an empty string goes
    // on and passes nullopt as the new "color".
    if (!chosen || !editor || !editor->isVisible())
        co_return;
    const QString colour = chosen->toString();
    SectionSettingsEdits(editor->state())
        .setSectionAttr(headerId, QStringLiteral("color"), colour.isEmpty() ? std::nullopt : std::optional<Json>(colour.toStdString()),
                        QStringLiteral("sectionBackground"));
}

} // namespace zd
