#pragma once
// The text rules of the formula dialog that need no screen: plain-language typesetter
// errors, the excerpt around a fault, bracket closing, the command being typed, the slot
// status line and the dialog's labels in each interface language, and the placement of the
// wide dialog beside the edited formula.
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

namespace zd {

// Language codes the texts exist in: "en" (also French, except where noted), "zh", "de".
// Anything else gets English.
QString mathDialogLanguage(const QString &localeName);

// The plain message for a typesetter error message.
QString humanizeMathError(const QString &message, const QString &language = QStringLiteral("en"));

// Whether a bracket typed just before `offset` gets its partner: at or beyond the end of
// the text, or before a space, line feed, "}", ")", "]", "$", "&" or a slot.
bool shouldAutoClose(const QString &text, int offset);

// The letters typed after a backslash just before `caret`, if the caret ends a command.
std::optional<QString> autocompletePrefixBefore(const QString &text, int caret);

// The one-line excerpt of the input around a fault at `offset`: 12 characters on either
// side, with "…" where it is cut.
struct MathErrorExcerpt {
    QString text; // with the ellipses
    int start = 0;
    int end = 0;
};
std::optional<MathErrorExcerpt> mathErrorExcerpt(const QString &input, int offset);

// The slot status line for n > 0 slots left; `warning` after a refused submit.
QString mathSlotStatusText(int count, bool warning, const QString &language);

struct MathDialogTexts {
    QString blockTitle;
    QString inlineTitle;
    QString hintWord;
    QString cancel;
    QString ok;
    QString previewHint;
    QString goToSlot;
};
MathDialogTexts mathDialogTexts(const QString &localeName);

// Placement of the wide dialog's panel over an overlay of `overlay` size, beside `anchorRect`
// (overlay coordinates), with a margin of 24 and a gap of 12.
struct AnchoredDialogLayout {
    static constexpr double kMargin = 24;
    static constexpr double kGap = 12;

    std::optional<QRectF> anchorRect;

    QPointF defaultTopLeft(const QSizeF &overlay, const QSizeF &panel) const;
    QPointF clamp(const QPointF &topLeft, const QSizeF &overlay, const QSizeF &panel) const;
    QPointF place(const QSizeF &overlay, const QSizeF &panel) const {
        return clamp(defaultTopLeft(overlay, panel), overlay, panel);
    }
    bool shouldRelayout(const AnchoredDialogLayout &previous) const { return previous.anchorRect != anchorRect; }
};

// A global anchor rectangle in overlay coordinates: none for no anchor (none, or all zero);
// unchanged when the overlay is not laid out (`overlayOrigin` none).
std::optional<QRectF> anchorInOverlaySpace(const std::optional<QRectF> &globalAnchor,
                                           const std::optional<QPointF> &overlayOrigin);

} // namespace zd
