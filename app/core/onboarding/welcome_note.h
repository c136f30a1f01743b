#pragma once
// The ready-made note that the first vault opens with: a few lines on where the notes live
// and how they are protected, a free-layout diagram of three cards, three columns of first
// steps and a short checklist, in the interface language (Chinese, German, else English).
#include "models/note/shared_json.h"

#include <QLocale>
#include <QString>
#include <QStringList>

namespace zd {

struct WelcomeNoteTemplate {
    QString title;
    // The document's top-level order; a section's id precedes the ids of its children.
    QStringList root;
    // Block id → block record ({"id", "type", "content": {"text", "spans"}, "attrs"}).
    SharedJson blocks;
    // Note metadata to set when the note is stored.
    SharedJson metaOverrides;
};

// Built for the interface language (the default locale); reads nothing and cannot fail.
// Every call makes new random block ids.
WelcomeNoteTemplate buildWelcomeNote();
WelcomeNoteTemplate buildWelcomeNote(const QLocale &locale);

} // namespace zd
