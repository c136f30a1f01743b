#pragma once
// Saving the free section around the caret as a JSON Canvas file: the file is built from the
// section as it is when the command starts (with the cards' laid-out heights), then Qt's save
// dialog asks where it goes; a toast tells where it was saved or why it could not be.
#include "core/editor/section_canvas_export.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace zd {

class RichDocEditor;

class SectionCanvasExport final : public SectionViewCommands {
public:
    explicit SectionCanvasExport(RichDocEditor &editor) : m_editor(editor) {}
    bool exportCurrentSectionJsonCanvas() override;
    bool exportSectionJsonCanvasOf(const QString &headerId) override;
    // Nothing and no message for an id that is not a section with members, or a cancelled dialog.
    QCoro::Task<void> exportSectionJsonCanvas(QString headerId);

private:
    RichDocEditor &m_editor;
};

// The section's canvas document built for the editor's open document and layout.
SectionCanvasBuild sectionCanvasBuildOf(RichDocEditor &editor);

} // namespace zd
