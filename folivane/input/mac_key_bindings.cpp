/*
 * Translates a key and its modifiers into the names of macOS editing selectors. The arrow keys go
 * through two helpers, while the other keys are resolved in the switch. Where several modifiers
 * are held, the order of the tests decides which binding wins, and an empty list means that the
 * key has no binding here.
 */
#include "folivane/input/mac_key_bindings.h"

namespace folivane {

namespace {

// Command is tested before Option, so it wins when both are held. Left with Shift and Command
// fills the side into the pattern and gives moveToLeftEndOfLineAndModifySelection:.
QStringList horizontal(bool left, bool shift, bool option, bool command) {
    const QString side = left ? QStringLiteral("Left") : QStringLiteral("Right");
    if (command)
        return {shift ? QStringLiteral("moveTo%1EndOfLineAndModifySelection:").arg(side)
                      : QStringLiteral("moveTo%1EndOfLine:").arg(side)};
    if (option)
        return {shift ? QStringLiteral("moveWord%1AndModifySelection:").arg(side)
                      : QStringLiteral("moveWord%1:").arg(side)};
    return {shift ? QStringLiteral("move%1AndModifySelection:").arg(side)
                  : QStringLiteral("move%1:").arg(side)};
}

// Here Option is tested before Command, the reverse of the horizontal keys, so Option+Command+Up
// acts as Option+Up.
QStringList vertical(bool up, bool shift, bool option, bool command) {
    if (option) {
        if (shift)
            return {up ? QStringLiteral("moveParagraphBackwardAndModifySelection:")
                       : QStringLiteral("moveParagraphForwardAndModifySelection:")};
        // Two selectors in a fixed order: the step backward leaves a paragraph start first, so
        // that a repeated press reaches the previous paragraph instead of staying put. The
        // downward pair does the same at paragraph ends.
        return up ? QStringList{QStringLiteral("moveBackward:"), QStringLiteral("moveToBeginningOfParagraph:")}
                  : QStringList{QStringLiteral("moveForward:"), QStringLiteral("moveToEndOfParagraph:")};
    }
    if (command) {
        if (shift)
            return {up ? QStringLiteral("moveToBeginningOfDocumentAndModifySelection:")
                       : QStringLiteral("moveToEndOfDocumentAndModifySelection:")};
        return {up ? QStringLiteral("moveToBeginningOfDocument:") : QStringLiteral("moveToEndOfDocument:")};
    }
    if (shift)
        return {up ? QStringLiteral("moveUpAndModifySelection:") : QStringLiteral("moveDownAndModifySelection:")};
    return {up ? QStringLiteral("moveUp:") : QStringLiteral("moveDown:")};
}

} // namespace

QStringList macEditingSelectorsForKey(int key, Qt::KeyboardModifiers modifiers) {
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool option = modifiers & Qt::AltModifier;
    const bool command = modifiers & Qt::ControlModifier;
    const bool control = modifiers & Qt::MetaModifier;
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
        if (control)
            return {};
        return horizontal(key == Qt::Key_Left, shift, option, command);
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (control)
            return {};
        return vertical(key == Qt::Key_Up, shift, option, command);
    // Command without Shift scrolls and leaves the caret alone, while adding Shift extends the
    // selection to the start of the document.
    case Qt::Key_Home:
        if (command)
            return {shift ? QStringLiteral("moveToBeginningOfDocumentAndModifySelection:")
                          : QStringLiteral("scrollToBeginningOfDocument:")};
        return {shift ? QStringLiteral("moveToLeftEndOfLineAndModifySelection:")
                      : QStringLiteral("moveToLeftEndOfLine:")};
    case Qt::Key_End:
        if (command)
            return {shift ? QStringLiteral("moveToEndOfDocumentAndModifySelection:")
                          : QStringLiteral("scrollToEndOfDocument:")};
        return {shift ? QStringLiteral("moveToRightEndOfLineAndModifySelection:")
                      : QStringLiteral("moveToRightEndOfLine:")};
    case Qt::Key_PageUp:
        return {QStringLiteral("scrollPageUp:")};
    case Qt::Key_PageDown:
        return {QStringLiteral("scrollPageDown:")};
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Shift and Option are not tested, so Shift+Return also gives a plain insertNewline:.
        if (command || control)
            return {};
        return {QStringLiteral("insertNewline:")};
    case Qt::Key_Tab:
        if (command || control || option)
            return {};
        // Shift+Tab may arrive as Tab with Shift or as Key_Backtab; both give insertBacktab:.
        return {shift ? QStringLiteral("insertBacktab:") : QStringLiteral("insertTab:")};
    case Qt::Key_Backtab:
        if (command || control || option)
            return {};
        return {QStringLiteral("insertBacktab:")};
    case Qt::Key_Backspace:
        // Command wins over Option, and Option over Control: Command+Option+Backspace deletes to
        // the beginning of the line.
        if (command)
            return {QStringLiteral("deleteToBeginningOfLine:")};
        if (option)
            return {QStringLiteral("deleteWordBackward:")};
        if (control)
            return {QStringLiteral("deleteBackwardByDecomposingPreviousCharacter:")};
        return {QStringLiteral("deleteBackward:")};
    case Qt::Key_Delete:
        if (command)
            return {QStringLiteral("deleteToEndOfLine:")};
        if (option)
            return {QStringLiteral("deleteWordForward:")};
        return {QStringLiteral("deleteForward:")};
    default:
        return {};
    }
}

} // namespace folivane
