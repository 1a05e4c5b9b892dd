/*
 * Builds a certificate and key in memory and uses them to put TLS in front of a plain loopback
 * server. The certificate is made on first use and shared, so what trust() adds to the default
 * configuration is what TlsFront presents. Call trust() before a client takes its TLS
 * configuration from the default. After the handshake the front copies bytes both ways without
 * reading them as HTTP.
 */
#include "upgrade_test_support.h"

#include "core/errors/app_errors.h"

#include <QSslConfiguration>
#include <QTcpSocket>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace upgrade_test {

namespace {

// The buffer belongs to the BIO, so the bytes are copied and outlive BIO_free.
QByteArray bioText(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, int(size));
}

TestCertificate makeCertificate() {
    EVP_PKEY* key = EVP_EC_gen("prime256v1");
    X509* x = X509_new();
    // Versions count from zero: 2 means X.509 v3, which the extensions below need.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 24 * 3600);
    X509_set_pubkey(x, key);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // The issuer is the subject itself, which makes the certificate self-signed.
    X509_set_issuer_name(x, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
    for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
                              std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        X509_add_ext(x, ext, -1);
        X509_EXTENSION_free(ext);
    }
    // Signed last, because the signature covers all the fields and extensions set above.
    X509_sign(x, key, EVP_sha256());
    BIO* certBio = BIO_new(BIO_s_mem());
    BIO* keyBio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(certBio, x);
    PEM_write_bio_PrivateKey(keyBio, key, nullptr, nullptr, 0, nullptr, nullptr);
    TestCertificate out{QSslCertificate(bioText(certBio), QSsl::Pem), QSslKey(bioText(keyBio), QSsl::Ec, QSsl::Pem)};
    BIO_free(certBio);
    BIO_free(keyBio);
    X509_free(x);
    EVP_PKEY_free(key);
    return out;
}

}  // namespace

const TestCertificate& TestCertificate::get() {
    static const TestCertificate certificate = makeCertificate();
    return certificate;
}

void TestCertificate::trust() {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    if (config.caCertificates().contains(get().certificate)) return;
    config.addCaCertificate(get().certificate);
    QSslConfiguration::setDefaultConfiguration(config);
}

TlsFront::TlsFront(quint16 backendPort) : backendPort_(backendPort) {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(TestCertificate::get().certificate);
    config.setPrivateKey(TestCertificate::get().key);
    server_.setSslConfiguration(config);
    QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket* front = server_.nextPendingConnection()) {
            // As a child of front, the backend socket goes when front is deleted.
            auto* back = new QTcpSocket(front);
            QObject::connect(front, &QTcpSocket::readyRead, back, [front, back] { back->write(front->readAll()); });
            QObject::connect(back, &QTcpSocket::readyRead, front, [front, back] { front->write(back->readAll()); });
            // disconnectFromHost() first sends what is still buffered, so the end of an answer
            // isn't lost.
            QObject::connect(back, &QTcpSocket::disconnected, front, [front] { front->disconnectFromHost(); });
            QObject::connect(front, &QTcpSocket::disconnected, front, [front] { front->deleteLater(); });
            back->connectToHost(QHostAddress::LocalHost, backendPort_);
            // Forwards bytes that arrived before the readyRead connection existed, for which no
            // signal would come.
            QObject::connect(back, &QTcpSocket::connected, back, [front, back] { back->write(front->readAll()); });
        }
    });
    server_.listen(QHostAddress::LocalHost, 0);
}

// The path must start with a slash. It is inserted last, so percent escapes in it aren't taken for
// placeholders.
QString TlsFront::url(const QString& path) const { return QStringLiteral("https://127.0.0.1:%1%2").arg(port()).arg(path); }

}  // namespace upgrade_test
