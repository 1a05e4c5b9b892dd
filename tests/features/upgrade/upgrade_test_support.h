#pragma once

// An https front with a throwaway self-signed certificate made by OpenSSL for this run,
// trusted by adding it to the process's default TLS configuration, which only test code does.

#include "core/network/local_http_responder.h"
#include "fake_upgrade_repository.h"

#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QStringList>

#include <memory>

namespace upgrade_test {

// The certificate (for 127.0.0.1 and localhost) and its key, made once per process.
struct TestCertificate {
    QSslCertificate certificate;
    QSslKey key;
    static const TestCertificate& get();
    // Adds the certificate to the default CA list (idempotent).
    static void trust();
};

// Terminates TLS on a loopback port and forwards each connection to a plain responder.
class TlsFront : public QObject {
public:
    explicit TlsFront(quint16 backendPort);
    quint16 port() const { return server_.serverPort(); }
    QString url(const QString& path) const;

private:
    QSslServer server_;
    quint16 backendPort_;
};


}  // namespace upgrade_test
