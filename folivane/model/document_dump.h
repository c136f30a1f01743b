#pragma once

#include "folivane/model/document_position.h"

#include <QString>

#include <optional>

namespace folivane {

class MutableDocument;

// A canonical, readable text form of a document with its selection and composing region, one
// line per node, e.g.
//   paragraph#p1: Hel|lo {bold 0-2}
//   listItem.ordered#l1 indent=1: [one
//   task#t1 done: two]
//   image#i1: |<https://x/y.png>
// A collapsed selection shows as "|", an expanded one as "[" at its upstream end and "]" at its
// downstream end, a composing region as "<" ... ">". Block nodes show the marks before (upstream
// edge) or after (downstream edge) their content. Metadata other than a kind's default blockType
// is listed as key=value; a zero-width space shows as \u200B and a line feed as \n.
QString dumpDocument(const MutableDocument &document, const std::optional<DocumentSelection> &selection = std::nullopt,
                     const std::optional<DocumentRange> &composingRegion = std::nullopt);

} // namespace folivane
