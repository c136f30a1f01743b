#include "folivane/input/folivane_ime.h"

#include <QPointer>

namespace folivane {

QString FolivaneImeInputId::toString() const {
    return QStringLiteral("%1 (0x%2)").arg(m_label).arg(quintptr(m_instance), 0, 16);
}

FolivaneIme &FolivaneIme::instance() {
    static FolivaneIme ime;
    return ime;
}

void FolivaneIme::takeOwnership(const FolivaneImeInputId &id) {
    if (isOwner(id))
        return;
    m_owner = id;
    // The open connection carries the previous owner's client: keys and input-method text
    // would go on reaching that client, and the new owner, seeing a connection attached,
    // would never open its own. It closes with the ownership it was opened under.
    if (m_connection) {
        m_connection->close();
        m_connection.reset();
    }
    emit changed();
}

void FolivaneIme::releaseOwnership(const FolivaneImeInputId &id) {
    if (!isOwner(id))
        return;
    clearConnection(id);
    m_owner.reset();
    emit changed();
}

void FolivaneIme::clearConnection(const FolivaneImeInputId &id) {
    if (!isOwner(id))
        return;
    if (m_connection)
        m_connection->close();
    m_connection.reset();
    emit changed();
}

void FolivaneIme::openConnection(const FolivaneImeInputId &id, DeltaTextInputClient *client,
                                 const TextInputConfiguration &configuration) {
    if (!isOwner(id))
        return;
    if (m_connection && !m_connection->attached())
        m_connection.reset();
    if (!m_connection) {
        m_connection = std::make_shared<ShowTrackingConnection>(
            TextInputService::instance().attach(client, configuration));
        // The owner's policies hear of a connection the platform drops.
        QPointer<FolivaneIme> self(this);
        m_connection->setOnClosedByPlatform([self] {
            if (self)
                emit self->changed();
        });
    }
    m_connection->show();
    emit changed();
}

bool FolivaneIme::isAttachedToOS() const { return m_connection && m_connection->attached(); }

bool FolivaneIme::isInputAttachedToOS(const FolivaneImeInputId &id) const {
    return isOwner(id) && isAttachedToOS();
}

std::shared_ptr<ShowTrackingConnection> FolivaneIme::getImeConnectionForOwner(const FolivaneImeInputId &id) const {
    return isOwner(id) ? m_connection : nullptr;
}

} // namespace folivane
