#include "core/editor/wys_sections.h"

#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/wys_controller.h"

namespace zd {

void WysSections::makeSection(int) { m_controller.safeExecute([](RichDocEditorState &) {}); }
void WysSections::makeFreeSection() { m_controller.safeExecute([](RichDocEditorState &) {}); }
void WysSections::dissolveCurrentSection() { m_controller.safeExecute([](RichDocEditorState &) {}); }
void WysSections::exportCurrentSectionJsonCanvas() { m_controller.safeExecute([](RichDocEditorState &) {}); }
bool WysSections::canMakeFreeSection() const { return false; }
void WysSections::moveBlockUp() {}
void WysSections::moveBlockDown() {}

} // namespace zd
