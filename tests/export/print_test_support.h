#pragma once
// Helpers shared by the print tests.
#include "export/print/print_document_renderer.h"

#include <QString>

#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace zd::test {

// A renderer's inputs for these nodes: body text 16 pixels on lines of 1.5.
inline PrintDocumentRenderer::Inputs printInputs(std::vector<folivane::DocumentNodePtr> nodes, double width = 500) {
    PrintDocumentRenderer::Inputs in;
    in.nodes = std::move(nodes);
    in.contentWidth = width;
    in.baseStyle.fontSize = 16;
    in.baseStyle.height = 1.5;
    return in;
}

} // namespace zd::test
