/*
 * Builds the form that asks for a table's rows and columns and runs it as a dialog that answers
 * through a callback. The form knows nothing of the dialog around it: it emits inserted or
 * cancelled, and the connections made in showTableSizeDialog turn these into DialogRoute::pop. The
 * size crosses the route packed in a QPoint and is unpacked when the route closes, so packing and
 * unpacking must agree on which axis is which.
 */
#include "views/insert/table_size_dialog.h"

#include "core/insert/insert_menu.h"
#include "l10n/localization_scope.h"
#include "theme/colors.h"
#include "ui/common/frosted_panel.h"
#include "ui/common/movable_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zd {

namespace TableSizeTexts {
QString title() { return S::current().insert_table(); }
QString rows() { return S::current().insert_rows(); }
QString columns() { return S::current().insert_columns(); }
QString cancel() { return S::current().insert_cancel(); }
QString insert() { return S::current().insert_insert(); }
} // namespace TableSizeTexts

// toInt clears ok for empty text, for a fraction and for a number too large for int, so all of
// these give 2. Blanks around the number are dropped: " 7 " gives 7, "2.5" gives 2.
int TableSizeDialogContent::fieldNumber(const QString &text) {
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    return ok ? n : 2;
}

TableSizeDialogContent::TableSizeDialogContent(QColor paper, QColor ink, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("tableSizeDialog"));
    setMaximumWidth(kMaxWidth);
    setMinimumWidth(260);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, ink);
    pal.setColor(QPalette::Text, ink);
    pal.setColor(QPalette::Base, paper);
    pal.setColor(QPalette::ButtonText, ink);
    setPalette(pal);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 16);
    column->setSpacing(12);
    auto *title = new QLabel(TableSizeTexts::title(), this);
    QFont titleFont = title->font();
    titleFont.setPixelSize(17);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    column->addWidget(title);
    // Takes the member pointer by reference and fills it in, so m_rows and m_columns are null
    // until their call below has run; the connections further down need both.
    auto field = [this](const QString &label, QLineEdit *&edit) {
        auto *box = new QVBoxLayout;
        box->setSpacing(4);
        box->addWidget(new QLabel(label, this));
        edit = new QLineEdit(QStringLiteral("2"), this);
        edit->setAccessibleName(label);
        // This is a hint for on-screen keyboards and does not stop other characters, which is why
        // fieldNumber has to cope with arbitrary text.
        edit->setInputMethodHints(Qt::ImhDigitsOnly);
        box->addWidget(edit);
        return box;
    };
    auto *fields = new QHBoxLayout;
    fields->setSpacing(12);
    fields->addLayout(field(TableSizeTexts::rows(), m_rows));
    fields->addLayout(field(TableSizeTexts::columns(), m_columns));
    column->addLayout(fields);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(TableSizeTexts::cancel(), this);
    m_insert = new QPushButton(TableSizeTexts::insert(), this);
    // Inside a QDialog an auto-default button can be clicked by Enter. With that off, Enter in a
    // field inserts through returnPressed alone and the signal is not emitted twice.
    m_cancel->setAutoDefault(false);
    m_insert->setAutoDefault(false);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_insert);
    column->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, &TableSizeDialogContent::cancelled);
    // Shared by the button and both fields; it reads the fields when it runs, so it sends what
    // they hold at that moment.
    auto insert = [this] {
        const TableSize s = size();
        emit inserted(s.rows, s.columns);
    };
    connect(m_insert, &QPushButton::clicked, this, insert);
    connect(m_rows, &QLineEdit::returnPressed, this, insert);
    connect(m_columns, &QLineEdit::returnPressed, this, insert);
    setTabOrder(m_rows, m_columns);
}

TableSize TableSizeDialogContent::size() const {
    return {fieldNumber(m_rows->text()), fieldNumber(m_columns->text())};
}

void showTableSizeDialog(QWidget *context, QColor paper, std::function<void(std::optional<TableSize>)> done) {
    const QColor ink = getHighContrastInkColor(paper);
    // The builder captures the two colours by value, so it does not depend on this function's
    // locals when the route calls it.
    DialogBuilder builder = [paper, ink](QWidget *parent) -> QWidget * {
        auto *content = new TableSizeDialogContent(paper, ink);
        // Columns travel as x and rows as y: 3 rows and 5 columns become QPoint(5, 3), which the
        // callback below turns back into TableSize{3, 5}.
        QObject::connect(content, &TableSizeDialogContent::inserted, content,
                         [content](int rows, int columns) { DialogRoute::pop(content, QVariant(QPoint(columns, rows))); });
        QObject::connect(content, &TableSizeDialogContent::cancelled, content, [content] { DialogRoute::pop(content); });
        FrostedPanelOptions options;
        options.borderRadius = 14;
        auto *panel = FrostedPanel::level(FrostStyle::dialog, content, ink, paper, options, parent);
        panel->setMaximumWidth(TableSizeDialogContent::kMaxWidth);
        return panel;
    };
    DialogRoute *route = openFixedDialog(context, std::move(builder), FixedDialogOptions{},
                                         [done](std::optional<QVariant> value) {
                                             if (!done)
                                                 return;
                                             // A route closed without a value, or with one that is
                                             // no point, counts as cancelled.
                                             if (value && value->canConvert<QPoint>()) {
                                                 const QPoint p = value->toPoint();
                                                 done(TableSize{p.y(), p.x()});
                                             } else {
                                                 done(std::nullopt);
                                             }
                                         });
    // The rows field takes the keyboard at once.
    if (route)
        if (auto *content = route->findChild<TableSizeDialogContent *>())
            content->rowsField()->setFocus(Qt::OtherFocusReason);
}

} // namespace zd
