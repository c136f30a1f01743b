#pragma once
// Shared by the onboarding screen tests: a scripted create-vault form that tells what the
// screens do with it, and readable QString values in failure messages.
#include "views/onboarding/create_vault_form_host.h"

#include <QCoro/QCoroSignal>
#include <QLabel>
#include <QString>
#include <QVBoxLayout>

#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace zd::test {

class Release : public QObject {
    Q_OBJECT
signals:
    void go();
};

// A form whose submit waits for `release` (when held) and then gives `answer` to the
// owner's creation, as the real form does, and returns the request when the creation
// succeeded.
class ScriptedForm : public CreateVaultForm {
    Q_OBJECT
public:
    ScriptedForm(const CreateVaultFormSpec &spec, QWidget *parent) : CreateVaultForm(parent), spec(spec) {
        m_view = new QLabel(QStringLiteral("form"), parent);
        m_view->setObjectName(QStringLiteral("scriptedForm"));
        m_view->setMinimumHeight(120);
    }
    QWidget *view() const override { return m_view; }
    bool busy() const override { return m_busy; }
    QCoro::Task<std::optional<CreateVaultRequest>> submit(CreateVaultAction onCreate) override {
        ++submits;
        if (m_busy)
            co_return std::nullopt;
        m_busy = true;
        emit changed();
        if (hold)
            co_await qCoro(&release, &Release::go);
        CreateVaultRequest request{QStringLiteral("Notes"), spec.root + QStringLiteral("/Notes"),
                                   QStringLiteral("password1"), std::nullopt};
        const std::optional<QString> message = co_await onCreate(request);
        m_busy = false;
        if (disposed)
            co_return std::nullopt;
        error = message;
        emit changed();
        if (message)
            co_return std::nullopt;
        co_return request;
    }
    void dispose() override {
        disposed = true;
        if (disposedOut)
            *disposedOut = true;
    }

    CreateVaultFormSpec spec;
    bool hold = false;
    Release release;
    int submits = 0;
    bool disposed = false;
    bool *disposedOut = nullptr;
    std::optional<QString> error;

private:
    QLabel *m_view;
    bool m_busy = false;
};

} // namespace zd::test
