#pragma once
// The place of an AI endpoint's address field in its row. The field is made anew whenever its
// owner asks (another preset, a reset to the default): it then shows the stored address and
// the preset's hint. Only the field on screen reports, and only an address that differs from
// the stored one, so a field being replaced or left unchanged stores nothing.
#include <QString>

#include <functional>

class QBoxLayout;
class QWidget;

namespace zd {

class UrlInputField;

class AiUrlFieldSlot {
public:
    struct Contents {
        QString label;
        QString address;
        QString hint;
        // The address stored now, and storing a changed one.
        std::function<QString()> stored;
        std::function<void(const QString &url)> store;
    };

    // The field goes into `row` at `index`, a child of `parent`, named `objectName`.
    AiUrlFieldSlot(QBoxLayout *row, int index, QWidget *parent, QString objectName);
    void rebuild(Contents contents);
    UrlInputField *field() const { return m_field; }

private:
    QBoxLayout *m_row;
    int m_index;
    QWidget *m_parent;
    QString m_objectName;
    UrlInputField *m_field = nullptr;
};

} // namespace zd
