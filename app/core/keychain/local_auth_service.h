#pragma once
// The operating system's local authentication (biometrics or the device password) that
// guards a remembered vault password in unlock mode "biometric". This platform offers none
// to the application: it is never supported and every request is refused.
#include <QCoro/QCoroTask>
#include <QString>

namespace zd {

class LocalAuthService {
public:
    static QCoro::Task<bool> isSupported();
    // True when the user passed the check shown with `reason`.
    static QCoro::Task<bool> authenticate(QString reason);
};

} // namespace zd
