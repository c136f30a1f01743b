#pragma once
// What a Markdown preview image element asks for: only attachments of the note are shown (a
// source with the scheme "att" or "attachment"); the alt text may carry a width and an
// alignment as ";"-separated options besides its caption.
#include <QString>

#include <optional>

namespace zd {

enum class PreviewImageAlignment { left, centre, right };

struct PreviewImageOptions {
    QString caption;
    std::optional<double> width;
    PreviewImageAlignment alignment = PreviewImageAlignment::left;
};

// The attachment name a source names; none for any other source (web addresses, paths).
std::optional<QString> previewImageResourceName(const QString &src);
// The note id of a note file name, without ".md.enc", ".enc" or ".md"; "" for other names.
QString previewImageNoteId(const QString &fileName);
// The caption and options of an alt text.
PreviewImageOptions parsePreviewImageAlt(const QString &alt);
// The box width: the width option (else 800), at most what the layout offers (800 when
// unbounded).
double previewImageBoxWidth(const PreviewImageOptions &options, std::optional<double> available);

} // namespace zd
