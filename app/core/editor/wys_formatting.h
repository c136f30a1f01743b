#pragma once
// The editor pane's formatting commands: the inline marks, colours and sizes of the selection,
// the block types of the caret's blocks and an ordered list's start number. Each goes through
// the controller's command wrapper; the controller owns it.
#include <QColor>
#include <QtGlobal>

#include <optional>

namespace zd {

class WysController;

class WysFormatting {
public:
    explicit WysFormatting(WysController &controller) : m_controller(controller) {}
    WysFormatting(const WysFormatting &) = delete;
    WysFormatting &operator=(const WysFormatting &) = delete;

    // ---- inline formatting
    void bold();
    void italic();
    void underline();
    void strike();
    void codeInline();
    void subscript();
    void superscript();
    void clearInlineFormatting();
    void textColor(const std::optional<QColor> &color);
    void highlight(const std::optional<QColor> &color);
    void fontSize(double scale);
    void toggleTextColorLastUsed();
    void toggleHighlightLastUsed();

    // ---- block formatting
    void heading(int level);
    void fenceCode();
    void task();
    void ordered();
    void bullet();
    void quote();
    bool isInOrderedListItem() const;
    std::optional<qint64> orderedListStartNumber() const;
    void setOrderedListStartNumber(std::optional<qint64> number);
    void showSetListStartNumberDialog();

private:
    WysController &m_controller;
};

} // namespace zd
