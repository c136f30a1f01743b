#pragma once
// The review of recognised handwriting before it becomes text: one editable row with a tick
// box per recognised line, an optional "delete the handwriting" choice, Cancel and Insert.
// Insert closes with the ticked lines' indices and their texts as typed; Cancel or Escape
// closes with nothing. The page ink layer passes a label per line telling where it goes;
// the ink canvas passes none (its text goes below the drawing).
#include "core/ink_text/ink_to_text.h"

#include <QAbstractButton>
#include <QColor>
#include <QCoro/QCoroTask>
#include <QList>
#include <QMetaType>
#include <QPen>
#include <QPlainTextEdit>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace zd {

struct InkToTextDecision {
    QList<int> indices;   // ticked lines, ascending
    QStringList texts;    // their texts as typed, not trimmed
    bool deleteOriginal = false;
    bool operator==(const InkToTextDecision &) const = default;
};

// One label per line; an entry may be missing.
using InkToTextTargetLabels = QList<std::optional<QString>>;

struct InkToTextDialogConfig {
    QList<InkToTextItem> items;
    QColor paperColor = Qt::white;
    QColor inkColor = Qt::black;
    std::optional<InkToTextTargetLabels> targetLabels;
    bool allowDeleteOriginal = true;
};

// A square tick box drawn in the dialog's colours: the ink colour's border (see
// `InkToTextDialog::checkboxSide`), filled with the ink colour when ticked, the tick in the
// paper colour.
class InkToTextCheckBox : public QAbstractButton {
    Q_OBJECT
public:
    InkToTextCheckBox(QColor ink, QColor paper, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_ink;
    QColor m_paper;
};

// A line's text field: one to four lines high, following its text.
class InkToTextField : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int kMaxLines = 4;
    static constexpr int kInnerMargin = 8;
    explicit InkToTextField(const QString &text, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The number of lines the field shows now (1 to 4).
    int shownLines() const;

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitHeight();
};

class InkToTextDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 480;

    explicit InkToTextDialog(InkToTextDialogConfig config, QWidget *parent = nullptr);

    const InkToTextDialogConfig &config() const { return m_config; }
    int rowCount() const { return int(m_fields.size()); }
    // True while some ticked line has text besides white space.
    bool canInsert() const;
    bool isChecked(int index) const { return m_checked.value(index); }
    bool deleteOriginal() const { return m_deleteOriginal; }
    // The decision Insert gives now.
    InkToTextDecision decision() const;
    // The border of the tick boxes: the ink colour at 90 % opacity, width 2.
    static QPen checkboxSide(const QColor &ink);

    InkToTextField *field(int index) const { return m_fields.value(index); }
    InkToTextCheckBox *checkBox(int index) const { return m_checks.value(index); }
    QLabel *targetLabel(int index) const { return m_targets.value(index); }
    QLabel *hintLabel() const { return m_hint; }
    QWidget *deleteRow() const { return m_deleteRow; }
    InkToTextCheckBox *deleteCheckBox() const { return m_deleteCheck; }
    QPushButton *insertButton() const { return m_insert; }
    QPushButton *cancelButton() const { return m_cancel; }

    // Closes with the current decision when Insert is enabled.
    void submit();

signals:
    void submitted(const zd::InkToTextDecision &decision);
    void cancelled();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildRow(int index, QWidget *parent);
    void setChecked(int index, bool checked);
    void setDeleteOriginal(bool value);
    // Brings the fields and Insert up to date with the ticks and texts.
    void refresh();

    InkToTextDialogConfig m_config;
    QList<bool> m_checked;
    bool m_deleteOriginal = false;
    QList<InkToTextField *> m_fields;
    QList<InkToTextCheckBox *> m_checks;
    QList<QLabel *> m_targets;
    QLabel *m_hint = nullptr;
    QWidget *m_deleteRow = nullptr;
    InkToTextCheckBox *m_deleteCheck = nullptr;
    QPushButton *m_insert = nullptr;
    QPushButton *m_cancel = nullptr;
};

// Opens the dialog over `context`'s window as a movable dialog kept clear of `avoid` (in the
// window's coordinates) over a scrim that does not dismiss it; Escape closes it. Answers the
// decision, or none when it was cancelled or could not open.
QCoro::Task<std::optional<InkToTextDecision>> showInkToTextDialog(QWidget *context, bool allowDeleteOriginal,
                                                                  std::optional<QRectF> avoid, QColor ink,
                                                                  QList<InkToTextItem> items, QColor paper,
                                                                  std::optional<InkToTextTargetLabels> targetLabels = std::nullopt);

// The texts of the conversion, in the current language.
namespace InkToTextTexts {
QString title();
QString hint(bool withTargets);
QString deleteOriginal();
QString cancel();
QString insert();
QString modelDownloadFailed();
QString modelDownloading();
QString recognitionFailed();
QString nothingRecognized();
QString inserted(int paragraphs);
QString atEndOfNote();
QString after(const QString &snippet);
QString below(const QString &snippet);
QString atStartOfNote();
} // namespace InkToTextTexts

} // namespace zd

Q_DECLARE_METATYPE(zd::InkToTextDecision)
