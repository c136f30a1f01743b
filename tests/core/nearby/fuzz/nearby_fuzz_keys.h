#pragma once
// Two fixed device identities for the nearby fuzz entries: the receiver that serves and the
// sender that pairs and signs. Fixed keys keep every run of an input the same.
#include "core/nearby/nearby_device_identity.h"

namespace zd::fuzz {

inline const char *const kReceiverCertPem =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBlzCCAT2gAwIBAgIUO3X8OB3C1pns1BoD4+J66vhBDSowCgYIKoZIzj0EAwIw\n"
    "IDEeMBwGA1UEAwwVem9kb3phZC1mdXp6LXJlY2VpdmVyMCAXDTI2MTIzMTExMjEx\n"
    "N1oYDzIxMjYxMjA3MTEyMTE3WjAgMR4wHAYDVQQDDBV6b2RvemFkLWZ1enotcmVj\n"
    "ZWl2ZXIwWTATBgcqhkjOPQIBBggqhkjOPQMBBwNCAAQ+0im7T6ScDnVKsgSWaNz6\n"
    "dfR0LUYV1Wr82sHKEE++QKBTGtXsiSCRR4ZxwNHpcWIuUsDyB5I0mskl53NBzwRK\n"
    "o1MwUTAdBgNVHQ4EFgQUlM3l3YfRmnWybThOZSahsIq4ozkwHwYDVR0jBBgwFoAU\n"
    "lM3l3YfRmnWybThOZSahsIq4ozkwDwYDVR0TAQH/BAUwAwEB/zAKBggqhkjOPQQD\n"
    "AgNIADBFAiEA03A4McVwD2gPajyCMum2/pcCAvbyHpdmx3U9KjraUooCIFQ/GCpd\n"
    "PdDeiynjlfh/WoKS6K9iuWWRYpDqL2iaRazi\n"
    "-----END CERTIFICATE-----\n";
inline const char *const kReceiverKeyPem =
    "-----BEGIN EC PRIVATE KEY-----\n"
    "MHcCAQEEIIhS79mu+f+d/dgIGlH+VJqWhJPTzJl8s7VZvWicdLpHoAoGCCqGSM49\n"
    "AwEHoUQDQgAEPtIpu0+knA51SrIElmjc+nX0dC1GFdVq/NrByhBPvkCgUxrV7Ikg\n"
    "kUeGccDR6XFiLlLA8geSNJrJJedzQc8ESg==\n"
    "-----END EC PRIVATE KEY-----\n";
inline const char *const kSenderCertPem =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBkzCCATmgAwIBAgIUJDE4rIsWNqWzSG8+nVFBNHVyKn4wCgYIKoZIzj0EAwIw\n"
    "HjEcMBoGA1UEAwwTem9kb3phZC1mdXp6LXNlbmRlcjAgFw0yNjEyMzExMTIxMTha\n"
    "GA8yMTI2MTIwNzExMjExOFowHjEcMBoGA1UEAwwTem9kb3phZC1mdXp6LXNlbmRl\n"
    "cjBZMBMGByqGSM49AgEGCCqGSM49AwEHA0IABPr/sbDtnDyE7rDjVoNkHGN6bsBI\n"
    "OyGB2sa6C7BNZuImKWaK6U/exO1ncLuzJf0VSKnuV7bfBDCig0mB9JQ6J+ajUzBR\n"
    "MB0GA1UdDgQWBBQST0Z6kCMMpC7zJu1wgdaR8XGGDjAfBgNVHSMEGDAWgBQST0Z6\n"
    "kCMMpC7zJu1wgdaR8XGGDjAPBgNVHRMBAf8EBTADAQH/MAoGCCqGSM49BAMCA0gA\n"
    "MEUCIQD99fRdbvKZtv7AYozePH6SpNV6caTHbL43Ugn61099zgIgZ/iEjJ/legWT\n"
    "gvrCcCA0/Y+9n55VAMyYwOFQUxbtwoA=\n"
    "-----END CERTIFICATE-----\n";
inline const char *const kSenderKeyPem =
    "-----BEGIN EC PRIVATE KEY-----\n"
    "MHcCAQEEIB9ULnX1a77bmRIJg+9BZCnk+enUbIZVbA+YmngeR1BhoAoGCCqGSM49\n"
    "AwEHoUQDQgAE+v+xsO2cPITusONWg2QcY3puwEg7IYHaxroLsE1m4iYpZorpT97E\n"
    "7Wdwu7Ml/RVIqe5Xtt8EMKKDSYH0lDon5g==\n"
    "-----END EC PRIVATE KEY-----\n";

inline NearbyDeviceIdentity fixedIdentity(const char *certPem, const char *keyPem, const char *id) {
    const QString cert = QString::fromLatin1(certPem);
    return NearbyDeviceIdentity(QString::fromLatin1(id), cert, QString::fromLatin1(keyPem),
                                NearbyDeviceIdentity::fingerprintFromCertPem(cert));
}

inline const NearbyDeviceIdentity &receiverIdentity() {
    static const NearbyDeviceIdentity id =
        fixedIdentity(kReceiverCertPem, kReceiverKeyPem, "6f1c2a4e-0b7d-4c1e-9a53-2d8e7f10a001");
    return id;
}

inline const NearbyDeviceIdentity &senderIdentity() {
    static const NearbyDeviceIdentity id =
        fixedIdentity(kSenderCertPem, kSenderKeyPem, "6f1c2a4e-0b7d-4c1e-9a53-2d8e7f10a002");
    return id;
}

} // namespace zd::fuzz
