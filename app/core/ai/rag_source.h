#pragma once
// A note retrieved to ground an AI answer: its id, title (the id when it has none), an
// excerpt of its text and how similar it was to the query.
#include <QString>

namespace zd {

struct RagSource {
    QString noteId;
    QString title;
    QString text;
    double similarity = 0;
};

} // namespace zd
