#pragma once
// The equation numbers of the rendered Markdown preview: a display formula's \notag and \tag
// marks, and the counter that numbers the formulas without a label of their own, in the
// order the preview shows them.
#include <QString>

#include <optional>

namespace zd::mdpreview {

// The equation counter of one pane: 0 after construction and after reset; next() counts on.
class TexNumberingController {
public:
    void reset() { m_counter = 0; }
    int next() { return ++m_counter; }
    int current() const { return m_counter; }

private:
    int m_counter = 0;
};

// A display formula's source without its \notag and \tag marks, and the label it shows
// (none for an unnumbered one). An unlabelled, numbered block takes the counter's next number.
struct TexBlockLabel {
    QString source;
    std::optional<QString> label;
};
TexBlockLabel texBlockLabel(const QString &content, TexNumberingController &counter);

} // namespace zd::mdpreview
