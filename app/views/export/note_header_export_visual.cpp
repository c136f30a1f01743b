/*
 * Builds the note header for visual captures by copying the public fields into the editor's header
 * view model and laying its component out at the requested width. The component is a Qt child of
 * the returned holder, so it goes when the holder is deleted.
 */
#include "views/export/note_header_export_visual.h"

#include "core/header/note_header_node.h"
#include "views/header/note_header_builder.h"
#include "views/header/note_header_state.h"

#include <cmath>

namespace zd {

std::unique_ptr<QWidget> NoteHeaderExportVisual::build(double width) const {
    NoteHeaderViewModel::Values values;
    values.title = title;
    values.tags = tags;
    values.createdMs = createdAtMs;
    values.paperColorHex = paperColorHex;
    values.fontFamily = fontFamily;
    values.baseFontSize = fontSize;
    values.kind = NoteKind::Note;
    values.headerStyle = headerStyle;
    values.subtitle = subtitle;
    values.authorLine = authorLine;
    values.abstractText = abstractText;
    values.coverImageId = coverImageId;
    auto viewModel = std::make_shared<NoteHeaderViewModel>(kNoteHeaderNodeId, std::move(values));

    NoteHeaderComponentBuilder::Settings settings;
    settings.paperColorHex = paperColorHex;
    settings.fontFamily = fontFamily;
    settings.baseFontSize = fontSize;
    auto builder = std::make_shared<NoteHeaderComponentBuilder>(settings, NoteHeaderCallbacks{});

    auto holder = std::make_unique<QWidget>();
    holder->setAttribute(Qt::WA_TransparentForMouseEvents);
    holder->setFocusPolicy(Qt::NoFocus);
    auto *state = new NoteHeaderComponentState(viewModel, builder, builder->callbacks(), true, holder.get());
    // NaN, infinite, zero and negative widths fall back to 600, the declared default.
    const double w = std::isfinite(width) && width > 0 ? width : 600;
    const double h = state->layoutAt(w);
    state->setGeometry(0, 0, int(std::ceil(w)), int(std::ceil(h)));
    // Nothing in the capture takes focus or edits.
    state->setFocusPolicy(Qt::NoFocus);
    // The search is recursive, so nested widgets are covered too, but only those that exist once
    // the layout above has run.
    for (QWidget *child : state->findChildren<QWidget *>()) {
        child->setFocusPolicy(Qt::NoFocus);
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // Rounded up like the component, so a height of 120.2 gives 121 pixels and no part row is cut.
    holder->resize(int(std::ceil(w)), int(std::ceil(h)));
    return holder;
}

} // namespace zd
