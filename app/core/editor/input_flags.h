#pragma once
// What the view and the owner tell a rich editor about its input: focus, held modifier keys,
// the caret paragraph's text, the user's input count and time, the last edit and formatting
// edit, and the migration write flag of one emission. The state owns it and lends it the clock.
#include <QString>

#include <optional>

namespace zd {

class RichDocEditorState;

class InputFlags {
public:
    explicit InputFlags(RichDocEditorState &state) : m_state(state) {}
    InputFlags(const InputFlags &) = delete;
    InputFlags &operator=(const InputFlags &) = delete;

    void setHasFocus(bool focus) { m_hasFocus = focus; }
    bool hasFocus() const { return m_hasFocus; }
    void setModifierKeysHeld(bool control, bool command) {
        m_controlHeld = control;
        m_commandHeld = command;
    }
    bool controlHeld() const { return m_controlHeld; }
    bool commandHeld() const { return m_commandHeld; }
    // Text of the paragraph that holds the selection's extent, when the extent is in one.
    void setCaretParagraphText(std::optional<QString> text) { m_caretParagraphText = std::move(text); }
    const std::optional<QString> &caretParagraphText() const { return m_caretParagraphText; }
    void noteUserInput();
    std::optional<qint64> lastUserInputAt() const { return m_lastUserInputAt; }
    // How many times the user gave the editor input (keys, commands): the open's own changes
    // to the document leave it alone.
    qint64 userInputs() const { return m_userInputs; }
    void noteEdit();
    std::optional<qint64> lastEditTime() const { return m_lastEditTime; }
    void noteFormattingEdit();
    std::optional<qint64> lastFormattingEditAt() const { return m_lastFormattingEditAt; }
    // Set only for the length of one emission the pane reports as a migration write.
    bool migrationWriteActive() const { return m_migrationWrite; }
    void setMigrationWrite(bool active) { m_migrationWrite = active; }

private:
    RichDocEditorState &m_state;
    bool m_hasFocus = true;
    bool m_controlHeld = false;
    bool m_commandHeld = false;
    std::optional<QString> m_caretParagraphText;
    std::optional<qint64> m_lastUserInputAt;
    qint64 m_userInputs = 0;
    std::optional<qint64> m_lastEditTime;
    std::optional<qint64> m_lastFormattingEditAt;
    bool m_migrationWrite = false;
};

} // namespace zd
