#pragma once
// The feedback under the fields where a new password is chosen: the strength meter, the
// notice that a password is a common one, whether the confirmation matches, and the
// optional hint field with its warnings. None keeps state: the owning form passes the
// current texts and flags and decides when each is shown.
#include "services/vault/password_policy.h"
#include "theme/color_scheme.h"

#include <QWidget>

class QLabel;
class QLineEdit;

namespace zd {

class StatusRow;

QString passwordStrengthLabel(PasswordStrength level);
// The level's status colour, readable (3:1) on the scheme's highest surface container.
QColor passwordStrengthColor(const ColorScheme &scheme, PasswordStrength level);
// The share of the meter's track the level fills.
double passwordStrengthFill(PasswordStrength level);
// The colour scheme of the theme the widget is drawn in.
ColorScheme schemeOf(const QWidget *widget);

// "Strength: " with a 60 × 6 meter and the level's label ("pwd_strength_label").
class PasswordStrengthIndicator : public QWidget {
    Q_OBJECT
public:
    explicit PasswordStrengthIndicator(QWidget *parent = nullptr);
    void setPassword(const QString &password, bool isCommon);
    PasswordStrength level() const { return m_level; }
    QString labelText() const;

private:
    class Meter;
    PasswordStrength m_level = PasswordStrength::weak;
    Meter *m_meter;
    QLabel *m_label;
};

// "This password is very common — …" with a warning icon ("pwd_common_notice").
class PasswordCommonNotice : public QWidget {
    Q_OBJECT
public:
    explicit PasswordCommonNotice(QWidget *parent = nullptr);

private:
    StatusRow *m_row;
};

// Nothing while the confirmation is empty; else "Match" or "Mismatch" (exact comparison).
class PasswordMatchIndicator : public QWidget {
    Q_OBJECT
public:
    explicit PasswordMatchIndicator(QWidget *parent = nullptr);
    void setTexts(const QString &password, const QString &confirmation);
    QString text() const;

private:
    StatusRow *m_row;
};

// The optional hint ("pwd_hint_field", at most 200 characters), the note that it is stored
// in plain text, and the "too similar" warning while the owner sets it.
class PasswordHintField : public QWidget {
    Q_OBJECT
public:
    explicit PasswordHintField(QWidget *parent = nullptr);
    QLineEdit *field() const { return m_field; }
    void setWarningShown(bool shown);
    bool warningShown() const;
    void setReadOnly(bool readOnly);

signals:
    void changed(const QString &text);
    void submitted();

private:
    QLineEdit *m_field;
    QWidget *m_warning;
};

} // namespace zd
