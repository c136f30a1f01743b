/*
 * Drives a note body through one fixed key sequence and states, in four forms, what that sequence
 * must leave behind: the shown text, the shown blocks, the stored blocks and the spans of the last
 * block. The expectations are written out by hand from the keystrokes, so a change to the script
 * has to be carried into each of them it touches.
 */
#include "typing_script.h"

#include "app_session.h"

namespace zd::acceptance {

bool typeScript(AppSession &s) {
    s.type(QStringLiteral("Plain words first"));
    s.key(Qt::Key_Return);
    s.type(QStringLiteral("## Heading two"));
    s.key(Qt::Key_Return);
    s.type(QStringLiteral("- first item"));
    s.key(Qt::Key_Return);
    // Return inside the list has already started a new item, so this text goes in without a "- "
    // of its own.
    s.type(QStringLiteral("second item"));
    s.key(Qt::Key_Return);
    s.key(Qt::Key_Return); // an empty item ends the list
    // Control+T makes the line a task.
    s.key(Qt::Key_T, Qt::ControlModifier);
    s.type(QStringLiteral("call the bank"));
    s.key(Qt::Key_Return);
    // The second Return falls on an empty task and ends the tasks, so "plain " starts a paragraph.
    s.key(Qt::Key_Return);
    s.type(QStringLiteral("plain "));
    s.key(Qt::Key_B, Qt::ControlModifier);
    s.type(QStringLiteral("bold"));
    s.key(Qt::Key_B, Qt::ControlModifier);
    s.type(QStringLiteral(" see [[Other]] typo"));
    AppSession::report(QStringLiteral("BEFORE_UNDO"), s.shownText());
    s.key(Qt::Key_Z, Qt::ControlModifier);
    AppSession::report(QStringLiteral("UNDONE"), s.shownText());
    s.key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    AppSession::report(QStringLiteral("REDONE"), s.shownText());
    if (!s.body())
        return s.fail(QStringLiteral("the body went away while typing"));
    return true;
}

QString expectedShownText() {
    return QStringLiteral("Plain words first\nHeading two\nfirst item\nsecond item\ncall the bank\nplain bold see Other typo");
}

QString expectedShownBlocks() {
    return QStringLiteral("paragraph:Plain words first\nheading 2:Heading two\nlist_item unordered:first item\n"
                          "list_item unordered:second item\ntodo_item unchecked:call the bank\nparagraph:plain bold see Other typo");
}

QStringList expectedBlocks() {
    return {QStringLiteral("paragraph:Plain words first"),         QStringLiteral("heading 2:Heading two"),
            QStringLiteral("list_item unordered 0:first item"),  QStringLiteral("list_item unordered 0:second item"),
            QStringLiteral("todo_item unchecked 0:call the bank"), QStringLiteral("paragraph:plain bold see Other typo")};
}

QByteArray expectedLastBlockSpans() {
    // Offsets count the shown text from 0, without the brackets, and `end` is inclusive: in "plain
    // bold see Other typo" the word "bold" covers 6 to 9 and "Other" 15 to 19.
    return R"([{"kind":"bold","start":6,"end":9},{"kind":"wiki","data":{"target":"Other"},"start":15,"end":19}])";
}

} // namespace zd::acceptance
