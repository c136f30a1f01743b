#pragma once
// The small views every settings section is built from: the tinted section card, the field
// pair and the field with actions that stack on narrow widths, the status chip, group
// headers, subgroup boxes and the inline feedback line.
#include "theme/color_scheme.h"

#include <QColor>
#include <QFrame>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class QBoxLayout;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace zd {

// The scheme of the window a widget sits in.
ColorScheme settingsSchemeFor(const QWidget *widget);

// A full-width card: the scheme's highest surface container at 35 % (the surface without
// one), rounded 12, padded 12; the title (hidden when `showTitle` is false), then the children.
class SettingsSectionCard : public QFrame {
public:
    SettingsSectionCard(const QString &title, bool showTitle, QWidget *parent = nullptr);
    QVBoxLayout *body() const { return m_body; }
    void addChild(QWidget *child);
    QLabel *titleLabel() const { return m_title; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_title;
    QVBoxLayout *m_body;
};

// Children in one row at 440 or more, else a full-width column 8 apart.
class FieldPair : public QWidget {
public:
    static constexpr int kRowWidth = 440;
    explicit FieldPair(const QList<QWidget *> &children, QWidget *parent = nullptr);
    bool stacked() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void arrange(int width);
    QBoxLayout *m_layout;
};

// A field and its buttons: one row at 440 or more (the field expanding), else the field
// above the buttons, which align to the end.
class FieldWithActions : public QWidget {
public:
    FieldWithActions(QWidget *field, const QList<QWidget *> &actions, QWidget *parent = nullptr);
    bool stacked() const { return m_stacked; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void arrange(int width);
    QBoxLayout *m_layout;
    QBoxLayout *m_actions;
    bool m_stacked = false;
};

// A count and a label on a faint chip of one colour.
class StatusChip : public QFrame {
public:
    StatusChip(const QString &label, int count, const QColor &color, std::optional<QColor> background = std::nullopt,
               QWidget *parent = nullptr);
};

QColor successTint(const ColorScheme &scheme);
QColor successTintBg(const ColorScheme &scheme);

struct InlineFeedback {
    bool isError = false;
    QString message;
};

// A group header: the text at 12, semi-bold, in the on-surface colour at 80 %.
QLabel *buildGroupHeader(const QString &text, const ColorScheme &scheme, QWidget *parent);
// A rounded box of the low surface container at 60 %: emoji and title, the description
// below, then the children.
QWidget *buildSubgroup(const QList<QWidget *> &children, const QString &description, const QString &emoji,
                       const ColorScheme &scheme, const QString &title, QWidget *parent);
// The feedback row (icon and message, error or success colour); null without feedback.
QWidget *buildInlineFeedback(const std::optional<InlineFeedback> &feedback, const ColorScheme &scheme,
                             QWidget *parent);

// A small secondary text line that wraps.
QLabel *settingsHint(const QString &text, QWidget *parent, int pointSize = 11);
// A labelled line edit (label above the field); the edit is returned through `edit`.
QWidget *labelledField(const QString &label, QLineEdit **edit, QWidget *parent, const QString &hint = {});

} // namespace zd
