/*
 * Arbitrates a single connection among several inputs. An input first takes ownership with its id
 * and then opens the connection; calls to open, clear or release with another id do nothing.
 * Taking over closes the previous owner's connection, and changed() tells observers to look again.
 */
#pragma once
// The one owner of the platform's text-input connection, shared by every editor view:
// only the input that owns it may open, use or close the connection.
#include "folivane/input/ime_decorators.h"

#include <QObject>

#include <optional>

namespace folivane {

class FolivaneImeInputId {
public:
    FolivaneImeInputId(QString label, const void *instance) : m_label(std::move(label)), m_instance(instance) {}
    const QString &label() const { return m_label; }
    const void *instance() const { return m_instance; }
    // Label and address must both match, so two editors sharing a label remain distinct. The
    // address serves only as identity and isn't dereferenced.
    bool operator==(const FolivaneImeInputId &other) const {
        return m_label == other.m_label && m_instance == other.m_instance;
    }
    QString toString() const;

private:
    QString m_label;
    const void *m_instance;
};

class FolivaneIme final : public QObject {
    Q_OBJECT
public:
    static FolivaneIme &instance();

    const std::optional<FolivaneImeInputId> &owner() const { return m_owner; }
    // False for every id while there is no owner.
    bool isOwner(const FolivaneImeInputId &id) const { return m_owner && *m_owner == id; }
    void takeOwnership(const FolivaneImeInputId &id);
    void releaseOwnership(const FolivaneImeInputId &id);
    void clearConnection(const FolivaneImeInputId &id);
    void openConnection(const FolivaneImeInputId &id, DeltaTextInputClient *client,
                        const TextInputConfiguration &configuration);
    bool isAttachedToOS() const;
    bool isInputAttachedToOS(const FolivaneImeInputId &id) const;
    std::shared_ptr<ShowTrackingConnection> getImeConnectionForOwner(const FolivaneImeInputId &id) const;

signals:
    void changed();

private:
    std::optional<FolivaneImeInputId> m_owner;
    // Belongs to the current owner and may be present yet no longer attached.
    std::shared_ptr<ShowTrackingConnection> m_connection;
};

} // namespace folivane
