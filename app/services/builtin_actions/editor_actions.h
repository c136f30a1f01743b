#pragma once
// The actions that have the AI rework the editor's selection: a free rewrite and the
// transforms summarize, explain, translate and custom. The answer replaces the selection,
// or in propose mode streams back to the caller while the editor stays as it is. The
// selection and the note text go into the prompt as data that cannot close its own tags.
#include "core/actions/action_model.h"

#include <QString>

namespace zd {

// rewrite_selection, transform_selection.
const ActionList &editorActions();

struct SelectionTransformPrompt {
    QString systemPrompt;
    double temperature = 0.5;
    QString userPrompt;
};

// The prompts of one transform; `noteContext` is a ready block (or empty) placed before the
// instruction of the custom kind.
SelectionTransformPrompt buildSelectionTransformPrompt(const QString &noteContext, const QString &instruction,
                                                       const QString &kind, const QString &target,
                                                       const QString &targetLang, const QString &targetLangNative);

// True when the text has more CJK characters (ideographs, kana, Hangul syllables) than
// ASCII letters; false for the empty text.
bool isCjkDominant(const QString &text);

// The text with every closing tag of a prompt data block ("</target>", "</note_context>",
// "</user_instruction>", ...) defused, so it reads as text inside its block.
QString defusePromptData(const QString &text);

// The "<note_context ...>" block of the open note for propose mode; empty without content.
QString buildNoteContextBlock(const std::optional<QString> &content, const std::optional<QString> &title, int charLimit);

} // namespace zd
