#pragma once
// How a note given as text (the older note text form) becomes its stored document: its body
// as one raw Markdown block. The import's Markdown reader gives it (import/markdown_importer.h);
// the window requests write such notes without knowing the import.
#include <QString>

#include <nlohmann/json_fwd.hpp>

namespace zd {

class NoteTextDocuments {
public:
    virtual ~NoteTextDocuments() = default;
    // The block document that holds `markdown` (without its front matter) as one raw block.
    virtual nlohmann::ordered_json markdownToBlocks(const QString &markdown) const = 0;

protected:
    NoteTextDocuments() = default;
    NoteTextDocuments(const NoteTextDocuments &) = default;
    NoteTextDocuments &operator=(const NoteTextDocuments &) = default;
};

} // namespace zd
