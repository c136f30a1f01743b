#pragma once
// The dialog that asks for a new table's size: "Rows" (focused at once) and "Columns" side by
// side, both starting at 2, with "Cancel" and "Insert". Text that is not a whole number counts
// as 2. Enter in a field inserts; Escape, "Cancel" or a click beside the dialog cancel.
#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QPushButton;

namespace zd {

struct TableSize {
    int rows = 2;
    int columns = 2;
    bool operator==(const TableSize &) const = default;
};

class TableSizeDialogContent : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 360;

    TableSizeDialogContent(QColor paper, QColor ink, QWidget *parent = nullptr);

    // The size the fields give now.
    TableSize size() const;
    QLineEdit *rowsField() const { return m_rows; }
    QLineEdit *columnsField() const { return m_columns; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *insertButton() const { return m_insert; }
    // A field's number: the whole number it holds, else 2.
    static int fieldNumber(const QString &text);

signals:
    void inserted(int rows, int columns);
    void cancelled();

private:
    QLineEdit *m_rows = nullptr;
    QLineEdit *m_columns = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_insert = nullptr;
};

// Opens the dialog over `context`'s window; `done` runs once with the size, or none when the
// dialog is cancelled or cannot open.
void showTableSizeDialog(QWidget *context, QColor paper, std::function<void(std::optional<TableSize>)> done);

namespace TableSizeTexts {
QString title();
QString rows();
QString columns();
QString cancel();
QString insert();
} // namespace TableSizeTexts

} // namespace zd
