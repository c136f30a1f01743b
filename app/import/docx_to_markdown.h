#pragma once
// Word documents (".docx") to Markdown with headings, lists, emphasis, links, tables and
// pictures. The package is read member by member with a running cap, and its XML is parsed
// without a DTD, without entities beyond the predefined five and with a bounded depth.
#include "import/document_parsers.h"

#include <QByteArray>

#include <optional>

namespace zd {

// Limits of reading a package: an XML part inflates to at most `maxXmlBytes`, a picture to
// at most `maxImageBytes`; XML deeper than `maxDepth` or with more than `maxNodes` nodes is
// refused.
struct DocxLimits {
    qint64 maxXmlBytes = 64LL * 1024 * 1024;
    qint64 maxImageBytes = 200LL * 1024 * 1024;
    int maxDepth = 512;
    int maxNodes = 8 * 1024 * 1024;
};

// Nothing when the bytes are no Word package, the document part is missing, too large, not
// strict UTF-8 or not well-formed, or has no body. Never throws.
std::optional<DocumentParseResult> parseDocxToMarkdown(const QByteArray &bytes, const DocxLimits &limits = {});

} // namespace zd
