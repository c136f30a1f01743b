#pragma once
// An edit panel of a decoration with one text field (a stamp's text, a photo's caption). What is
// typed shows at once through the panel's preview; it is stored when flushed: Enter, the field
// losing the focus, the panel going. Escape cancels the panel, and what was typed since the
// last flush is dropped.
#include <QString>
#include <QWidget>

class QLineEdit;

namespace zd {

class DecorationFieldPanel : public QWidget {
    Q_OBJECT
public:
    ~DecorationFieldPanel() override;

    QLineEdit *field() const { return m_field; }
    const QString &committedFieldText() const { return m_committed; }
    bool cancelled() const { return m_cancelled; }

    // Stores the field's text when it differs from what was stored last.
    void flushField();
    void cancel();
    // The host is about to remove the panel: pending text is flushed while the host listens.
    void aboutToRemove();

protected:
    explicit DecorationFieldPanel(QWidget *parent = nullptr);
    // Takes `field` as the panel's text field, whose text `committed` is stored already.
    void adoptField(QLineEdit *field, const QString &committed);
    // A choice stored with the field's text: that text needs no flush of its own.
    void noteCommitted(const QString &text) { m_committed = text; }

    virtual void commitFieldText(const QString &text) = 0;
    virtual void reportCancel() = 0;

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLineEdit *m_field = nullptr;
    QString m_committed;
    bool m_cancelled = false;
    bool m_removed = false;
};

} // namespace zd
