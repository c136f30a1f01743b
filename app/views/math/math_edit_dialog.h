#pragma once
// The formula dialog: a monospace LaTeX input with live typeset preview, plain-language
// errors with a clickable excerpt of the faulty spot, empty slots that Tab walks, command
// completion after a backslash, automatic closing of brackets and of sub- and superscript
// groups (only right after the character is typed), and a switch between inline and
// display mode. It ends with a result or, when cancelled, without one.
#include "core/math/latex_autocomplete.h"
#include "core/math/latex_symbol_database.h"
#include "core/math/math_typeset_service.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QList>
#include <QLocale>
#include <QMetaType>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QKeyEvent;

namespace zd {

// What the opener configures.
struct MathEditDialog {
    QString latex;
    bool isBlock = false;
    QColor surfaceColor = Qt::white;
    QColor inkColor = Qt::black;
    QColor borderColor = QColor(0, 0, 0, 31);
    std::optional<QRectF> anchorRect; // global coordinates; none or all zero: no anchor
    // The theme's danger colour against `surfaceColor`; derived from the surface when none.
    std::optional<QColor> dangerColor;
};

struct MathEditResult {
    bool isBlock = false;
    QString latex;
};

class MathSuggestionList;
class MathPreviewBox;
class MathSymbolSection;

// One open dialog: its content and state.
class MathEditDialogState : public QWidget {
    Q_OBJECT
public:
    explicit MathEditDialogState(const MathEditDialog &config, QWidget *parent = nullptr,
                                 const QString &localeName = QLocale().name());
    ~MathEditDialogState() override;

    QPlainTextEdit *input() const { return m_input; }
    MathSuggestionList *suggestionList() const { return m_suggestionList; }
    MathPreviewBox *preview() const { return m_preview; }
    QPushButton *okButton() const { return m_ok; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *inlineSegment() const { return m_inlineSegment; }
    QPushButton *displaySegment() const { return m_displaySegment; }
    QPushButton *goToSlotButton() const { return m_goToSlot; }
    QLabel *slotStatusLabel() const { return m_slotStatus; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *keyHintLabel() const { return m_keyHint; }
    QColor dangerColor() const { return m_danger; }
    MathSymbolSection *symbolSection() const { return m_symbols; }

    bool isBlock() const { return m_isBlock; }
    QString previewSource() const { return m_previewSource; }
    const QList<AutocompleteEntry> &suggestions() const { return m_suggestions; }
    int selectedSuggestion() const { return m_selectedSuggestion; }
    bool showUnfilledWarning() const { return m_showUnfilledWarning; }

    void setBlockMode(bool isBlock);
    // Narrow windows (under 600 wide) leave out the title text and the key hint.
    void setWideLayout(bool wide);
    void updateAutocomplete();
    void acceptAutocomplete(const AutocompleteEntry &entry);
    void dismissAutocomplete();
    // Handled (true) or left to the input (false).
    bool handleKeyEvent(QKeyEvent *event);
    bool jumpToPlaceholder(bool backwards);
    void selectPlaceholderAt(int offset);
    void insertSymbolAtCursor(const QString &latex);
    // A symbol chosen in the symbol section: remembered as recent, written over the selection,
    // its first slot selected, else the caret right behind it with its suggestions.
    void insertSymbolAtCursor(const SymbolEntry &entry);
    void insertStructureAtCursor(const QString &latex);
    void submit();
    void cancel();

signals:
    void submitted(const zd::MathEditResult &result);
    void cancelled();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void initState(const QString &latex);
    void showInputContextMenu(const QPoint &globalPosition);
    void onTextChanged();
    void onCaretChanged();
    void replaceRange(int from, int to, const QString &text, int caretAfter);
    void selectSlotAfterEdit(int offset);
    void refreshMode();
    void refreshPreview();
    void refreshSlotStatus();
    void refreshOk();

    MathEditDialog m_config;
    QString m_language;
    QColor m_danger;

    QPlainTextEdit *m_input = nullptr;
    MathSuggestionList *m_suggestionList = nullptr;
    MathPreviewBox *m_preview = nullptr;
    MathSymbolSection *m_symbols = nullptr;
    QLabel *m_icon = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_keyHint = nullptr;
    QPushButton *m_inlineSegment = nullptr;
    QPushButton *m_displaySegment = nullptr;
    QWidget *m_slotRow = nullptr;
    QLabel *m_slotIcon = nullptr;
    QLabel *m_slotStatus = nullptr;
    QPushButton *m_goToSlot = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_ok = nullptr;

    bool m_isBlock = false;
    QString m_previewSource;
    QString m_lastText; // the input's text at the last change
    QList<AutocompleteEntry> m_suggestions;
    int m_selectedSuggestion = 0;
    bool m_suppressAutoInsert = false;
    bool m_showUnfilledWarning = false;
    bool m_finished = false;
    QString m_titleTexts[2]; // inline, display
};

// The suggestions under the input: preview, command and description per row.
class MathSuggestionList : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 24;
    MathSuggestionList(QColor ink, QColor surface, QColor border, QWidget *parent = nullptr);
    void setEntries(const QList<AutocompleteEntry> &entries, int selected);
    QRect rowRect(int row) const;
    QSize sizeHint() const override;

signals:
    void activated(int row);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QColor m_ink, m_surface, m_border;
    QList<AutocompleteEntry> m_entries;
    int m_selected = 0;
};

// The preview box: the typeset formula, the hint for an empty input, or the error.
class MathPreviewBox : public QWidget {
    Q_OBJECT
public:
    MathPreviewBox(QColor ink, QColor border, QColor danger, const QString &language, const QString &hint,
                   QWidget *parent = nullptr);

    // Typesets `source` (trimmed) in display or text style; `input` is the whole input text,
    // which the excerpt is cut from.
    void preview(const QString &source, bool display, const QString &input);

    bool isPending() const { return m_pending; }
    QImage image() const { return m_image; }
    QString hintText() const;
    QString errorMessage() const;
    QString excerptText() const;
    QLabel *excerptLabel() const { return m_excerpt; }
    QLabel *imageLabel() const { return m_imageLabel; }

signals:
    void excerptClicked(int offset);
    void settled();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showResult(const MathTypesetResult &result, const QString &source, const QString &input);

    QColor m_ink, m_border, m_danger;
    QString m_language;
    QLabel *m_hint = nullptr;
    QLabel *m_imageLabel = nullptr;
    QLabel *m_error = nullptr;
    QLabel *m_excerpt = nullptr;
    QImage m_image;
    int m_excerptOffset = -1;
    quint64 m_generation = 0;
    bool m_pending = false;
};

// Opens the dialog over `context`'s window beside the anchor; none when cancelled.
QCoro::Task<std::optional<MathEditResult>> showMathEditDialog(QWidget *context, MathEditDialog config);

} // namespace zd

Q_DECLARE_METATYPE(zd::MathEditResult)
