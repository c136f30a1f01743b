#pragma once
// The lower half of the formula dialog: a collapsible symbol section with category chips, a
// search field, the recently used symbols and a resizable grid of symbol chips; in their
// place, when the matrix entry is chosen, a generator that writes a matrix, a case
// distinction, an aligned block or an array of chosen size. The section only offers; the
// dialog writes into its input when a symbol or a structure is chosen.
#include "core/math/latex_structures.h"
#include "core/math/latex_symbol_database.h"

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTimer;
class QToolButton;

namespace zd {

class FlowLayout;
class MathFormulaView;

// One symbol chip: the entry's short text, a tint while hovered, its tooltip after 600 ms.
class DialogSymbolChip : public QAbstractButton {
    Q_OBJECT
public:
    DialogSymbolChip(const SymbolEntry &entry, QString tooltip, QColor ink, QWidget *parent = nullptr);
    const SymbolEntry &entry() const { return m_entry; }
    QString tooltipText() const { return m_tooltip; }
    bool hovered() const { return m_hovered; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    SymbolEntry m_entry;
    QString m_tooltip;
    QColor m_ink;
    bool m_hovered = false;
    QTimer *m_tipTimer = nullptr;
};

// A stepper between `min` and `max`: minus, the value, plus.
class NumberSpinner : public QWidget {
    Q_OBJECT
public:
    NumberSpinner(int value, int min, int max, QColor ink, QWidget *parent = nullptr);
    void setValue(int value);
    int value() const { return m_value; }
    QToolButton *minusButton() const { return m_minus; }
    QToolButton *plusButton() const { return m_plus; }

signals:
    void changed(int value);

private:
    void refresh();

    int m_value, m_min, m_max;
    QColor m_ink;
    QToolButton *m_minus = nullptr;
    QToolButton *m_plus = nullptr;
    QLabel *m_label = nullptr;
};

// The strip under the grid that drags its height.
class MathSymbolResizeHandle : public QWidget {
    Q_OBJECT
public:
    explicit MathSymbolResizeHandle(QColor ink, QWidget *parent = nullptr);

signals:
    void dragged(int deltaY);
    void reset();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    QColor m_ink;
    std::optional<double> m_lastY;
};

class MathSymbolSection : public QWidget {
    Q_OBJECT
public:
    MathSymbolSection(QColor ink, QColor surface, QColor border, QColor danger, QWidget *parent = nullptr);

    // ---- state (for the dialog and its tests)
    bool symbolsExpanded() const { return m_expanded; }
    QString symbolQuery() const { return m_query; }
    std::optional<QString> selectedCategory() const { return m_selectedCategory; }
    bool structureGeneratorOpen() const { return m_generatorOpen; }
    LatexStructureKind structureKind() const { return m_kind; }
    int structureRows() const { return m_rows; }
    int structureCols() const { return m_cols; }
    QString matrixEnvironment() const { return m_environment; }
    QString structurePreviewSource() const;
    static QString structureLabel(LatexStructureKind kind);

    // ---- parts
    QAbstractButton *header() const { return m_header; }
    QLineEdit *searchField() const { return m_search; }
    QPushButton *categoryChip(const QString &id) const;
    QList<DialogSymbolChip *> gridChips() const;
    QList<DialogSymbolChip *> recentChips() const;
    QWidget *recentRow() const { return m_recentRow; }
    QLabel *noMatchLabel() const { return m_noMatch; }
    QScrollArea *gridBox() const { return m_gridScroll; }
    QScrollArea *categoryScroll() const { return m_categoryScroll; }
    MathSymbolResizeHandle *resizeHandle() const { return m_resize; }
    QWidget *generator() const { return m_generator; }
    QPushButton *kindChip(LatexStructureKind kind) const;
    NumberSpinner *rowsSpinner() const { return m_rowsSpinner; }
    NumberSpinner *colsSpinner() const { return m_colsSpinner; }
    QWidget *colsOption() const { return m_colsOption; }
    QWidget *bracketOption() const { return m_bracketOption; }
    QPushButton *bracketChoice(const QString &environment) const;
    MathFormulaView *structurePreview() const { return m_structurePreview; }
    QPushButton *generatorCancel() const { return m_generatorCancel; }
    QPushButton *generatorInsert() const { return m_generatorInsert; }

    void openStructureGenerator();
    void closeStructureGenerator();
    // Shows the recent symbols anew (after the dialog remembered one).
    void refreshRecent();

signals:
    // A symbol to insert (never the matrix entry, which opens the generator here).
    void symbolChosen(const zd::SymbolEntry &entry);
    // The full structure text to insert; the generator is closed already.
    void structureChosen(const QString &latex);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void choose(const SymbolEntry &entry);
    void refreshExpanded();
    void refreshCategories();
    void refreshGrid();
    void refreshBody();
    void refreshGenerator();
    QWidget *buildGenerator();
    QPushButton *makeChip(const QString &text, int pointSize, QWidget *parent);
    void styleChip(QPushButton *chip, bool selected, int pointSize, int padX, int padY);

    QColor m_ink, m_surface, m_border, m_danger;
    bool m_expanded = true;
    QString m_query;
    std::optional<QString> m_selectedCategory;
    bool m_generatorOpen = false;
    LatexStructureKind m_kind = LatexStructureKind::matrix;
    int m_rows = 3;
    int m_cols = 3;
    QString m_environment = QStringLiteral("pmatrix");

    QAbstractButton *m_header = nullptr;
    QLabel *m_chevron = nullptr;
    QWidget *m_body = nullptr;
    QScrollArea *m_categoryScroll = nullptr;
    QList<QPushButton *> m_categoryChips;
    QLineEdit *m_search = nullptr;
    QWidget *m_recentRow = nullptr;
    QWidget *m_recentChips = nullptr;
    QScrollArea *m_gridScroll = nullptr;
    QWidget *m_gridContent = nullptr;
    FlowLayout *m_gridFlow = nullptr;
    QLabel *m_noMatch = nullptr;
    MathSymbolResizeHandle *m_resize = nullptr;
    QWidget *m_generator = nullptr;
    QList<QPushButton *> m_kindChips;
    NumberSpinner *m_rowsSpinner = nullptr;
    NumberSpinner *m_colsSpinner = nullptr;
    QWidget *m_colsOption = nullptr;
    QWidget *m_bracketOption = nullptr;
    QList<QPushButton *> m_bracketChoices;
    MathFormulaView *m_structurePreview = nullptr;
    QPushButton *m_generatorCancel = nullptr;
    QPushButton *m_generatorInsert = nullptr;
};

} // namespace zd
