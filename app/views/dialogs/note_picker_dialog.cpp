/*
 * Lets the user pick one note from a searchable list and hands the choice back through a
 * coroutine. Both entry functions fill the options, open the dialog without blocking, wait for its
 * finished signal and then read the choice. Inside, every edit of the search text rebuilds the
 * list from the filtered notes. What ties the steps together is a note's position in the full,
 * unfiltered list: the filter returns positions, each row stores one, and a click records it
 * before the dialog closes.
 */
#include "views/dialogs/note_picker_dialog.h"

#include "l10n/localization_scope.h"
#include "ui/common/material_icons.h"

#include <QCoro/QCoroSignal>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace zd {

namespace {

// The note glyph of the icon font, drawn in the text colour.
QIcon noteGlyph(const QColor &color) {
    QPixmap pixmap(20, 20);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(color);
    p.setFont(MaterialIcons::font(20));
    p.drawText(pixmap.rect(), Qt::AlignCenter, MaterialIcons::text(0xE873));
    return QIcon(pixmap);
}

} // namespace

// Returns positions in `notes`, not the notes themselves, in their original order. With the titles
// "Milk", "" and "Silk", the query "LK" gives 0 and 2. An untitled note matches only an empty
// query, since the label shown in its place isn't searched.
QList<int> filterNotesByTitle(const QList<NotePickerItem> &notes, const QString &query) {
    QList<int> out;
    const QString q = query.toLower();
    for (int i = 0; i < notes.size(); ++i)
        if (q.isEmpty() || notes.at(i).title.toLower().contains(q))
            out << i;
    return out;
}

NotePickerDialog::NotePickerDialog(QList<NotePickerItem> notes, Options options, QWidget *parent)
    : QDialog(parent), m_notes(std::move(notes)), m_options(std::move(options)) {
    setObjectName(QStringLiteral("notePickerDialog"));
    auto *layout = new QVBoxLayout(this);
    if (m_options.title) {
        auto *heading = new QLabel(*m_options.title, this);
        QFont f = heading->font();
        f.setPixelSize(16);
        f.setWeight(QFont::DemiBold);
        heading->setFont(f);
        layout->addWidget(heading);
    }
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("notePickerSearch"));
    m_search->setPlaceholderText(m_options.hintText);
    layout->addWidget(m_search);
    auto *area = new QWidget(this);
    auto *stack = new QStackedLayout(area);
    // List and empty text share one stacked area, so switching between them doesn't move the
    // search field or the button.
    m_list = new QListWidget(area);
    m_list->setObjectName(QStringLiteral("notePickerList"));
    m_list->setUniformItemSizes(true);
    m_empty = new QLabel(m_options.emptyText, area);
    m_empty->setObjectName(QStringLiteral("notePickerEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    QPalette dim = m_empty->palette();
    QColor text = dim.color(QPalette::WindowText);
    text.setAlphaF(0.5f);
    dim.setColor(QPalette::WindowText, text);
    m_empty->setPalette(dim);
    stack->addWidget(m_list);
    stack->addWidget(m_empty);
    layout->addWidget(area, 1);
    if (m_options.cancelButton) {
        auto *row = new QHBoxLayout;
        row->addStretch(1);
        auto *cancel = new QPushButton(S::current().dialog_cancel(), this);
        cancel->setObjectName(QStringLiteral("notePickerCancel"));
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        row->addWidget(cancel);
        layout->addLayout(row);
    }
    connect(m_search, &QLineEdit::textChanged, this, [this] { refilter(); });
    // The row number can't serve here, because it shifts with the filter; the stored position
    // doesn't. It must be set before `accept()`, whose finished signal lets the waiting coroutine
    // read it.
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        m_chosen = item->data(Qt::UserRole).toInt();
        accept();
    });
    // Fills the list for the first time. It reads the search field, the list and the empty label,
    // so all three must exist by now.
    refilter();
    m_search->setFocus(Qt::OtherFocusReason);
}

QString NotePickerDialog::shownTitle(int position) const {
    const QString &title = m_notes.at(position).title;
    return title.isEmpty() ? m_options.untitledLabel : title;
}

void NotePickerDialog::refilter() {
    m_list->clear();
    const QList<int> shown = filterNotesByTitle(m_notes, m_search->text());
    const QIcon noteIcon = noteGlyph(palette().color(QPalette::WindowText));
    for (int position : shown) {
        auto *item = new QListWidgetItem(noteIcon, shownTitle(position), m_list);
        item->setData(Qt::UserRole, position);
    }
    // The cast relies on the constructor giving the list's parent a QStackedLayout; placing the
    // list in another container would break it.
    auto *stack = static_cast<QStackedLayout *>(m_list->parentWidget()->layout());
    stack->setCurrentWidget(shown.isEmpty() ? static_cast<QWidget *>(m_empty) : m_list);
}

QCoro::Task<std::optional<std::pair<QString, QString>>> NotePickerDialog::show(QWidget *parent, QString emptyText,
                                                                                QList<NotePickerItem> notes, QString hintText,
                                                                                QString untitledLabel) {
    Options options;
    options.emptyText = std::move(emptyText);
    options.hintText = std::move(hintText);
    options.untitledLabel = std::move(untitledLabel);
    // The parent may destroy the dialog during the wait. The QPointer then turns null, and the
    // check after the wait returns no choice.
    QPointer<NotePickerDialog> dialog = new NotePickerDialog(std::move(notes), std::move(options), parent);
    dialog->setFixedSize(360, 420);
    dialog->open();
    co_await qCoro(dialog.data(), &QDialog::finished);
    if (!dialog)
        co_return std::nullopt;
    std::optional<std::pair<QString, QString>> out;
    // The title returned is the one displayed, so an untitled note comes back with the untitled
    // label.
    if (const std::optional<int> chosen = dialog->chosen())
        out = std::make_pair(dialog->m_notes.at(*chosen).id, dialog->shownTitle(*chosen));
    dialog->deleteLater();
    co_return out;
}

// Returns a position in `notes` as passed in, so the caller must map it back to a list in the same
// order.
QCoro::Task<std::optional<int>> NotePickerDialog::pickFromLibrary(QWidget *parent, QList<NotePickerItem> notes) {
    Options options;
    options.emptyText = QStringLiteral("\u2026");
    options.hintText = S::current().dialog_search();
    options.title = S::current().dialog_select_note();
    options.cancelButton = true;
    options.untitledLabel = QString();
    QPointer<NotePickerDialog> dialog = new NotePickerDialog(std::move(notes), std::move(options), parent);
    const QWidget *top = parent ? parent->window() : nullptr;
    // A parent window 400 wide gives 320, while one 200 wide gives 120, which `resize` raises to
    // 200.
    const int width = top ? std::min(420, top->width() - 80) : 420;
    // Half the window's height within 200 to 400: a height of 1000 gives 400, so the dialog
    // becomes 540 high.
    const int listHeight = top ? std::clamp(top->height() / 2, 200, 400) : 300;
    dialog->resize(std::max(200, width), listHeight + 140);
    dialog->open();
    co_await qCoro(dialog.data(), &QDialog::finished);
    if (!dialog)
        co_return std::nullopt;
    const std::optional<int> chosen = dialog->chosen();
    dialog->deleteLater();
    co_return chosen;
}

} // namespace zd
