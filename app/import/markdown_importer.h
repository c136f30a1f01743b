#pragma once
// Markdown into a block document that holds the whole text as one raw Markdown block, which
// the editor and the note migration read with their own Markdown readers.
#include "services/windows/note_text_documents.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

namespace zd {

class MarkdownImporter : public NoteTextDocuments {
public:
    static MarkdownImporter &instance();

    // {"root": ["_raw_md"], "blocks": {"_raw_md": {"id", "type": "raw", "content": {"raw_kind":
    // "markdown", "raw": text without front matter}, "attrs": {}}}}
    nlohmann::ordered_json markdownToBlocks(const QString &markdown) const override;
    // The text without a leading "---" block closed by "---" or "..." (lines compared
    // trimmed; keys are not examined).
    static QString stripYamlFrontMatter(const QString &markdown);

private:
    MarkdownImporter() = default;
};

} // namespace zd
