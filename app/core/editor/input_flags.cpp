// The input times a rich editor keeps, taken from the state's clock.
#include "core/editor/input_flags.h"

#include "core/editor/rich_doc_editor_state.h"

namespace zd {

void InputFlags::noteUserInput() {
    m_lastUserInputAt = m_state.clock().nowMs();
    ++m_userInputs;
}

void InputFlags::noteEdit() { m_lastEditTime = m_state.clock().nowMs(); }

void InputFlags::noteFormattingEdit() { m_lastFormattingEditAt = m_state.clock().nowMs(); }

} // namespace zd
