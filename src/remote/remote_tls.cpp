/*
 * Finds or makes the certificate and key for the TLS server, together with the certificate's
 * SHA-256 fingerprint. tls_files uses the operator's pair when either path is set; otherwise it
 * uses the pair in the data folder and calls make_self_signed when either file is missing. Either
 * way, the fingerprint is read back from the certificate file, and an unreadable certificate
 * becomes an error. OpenSSL objects live in unique_ptrs with their free functions, and files are
 * written under a temporary name and then renamed into place.
 */
#include "remote/remote_tls.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QSaveFile>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace tolvane::remote {
namespace {

// Turns an OpenSSL free function into a deleter, so each object is freed on every early return.
template <typename T, void (*Free)(T*)>
struct Freer {
    void operator()(T* p) const { Free(p); }
};
using PKeyPtr = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, Freer<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Freer<BIO, BIO_free_all>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, Freer<X509_EXTENSION, X509_EXTENSION_free>>;

QByteArray bio_bytes(BIO* bio)
{
    char* data = nullptr;
    // BIO_get_mem_data only points into the BIO's buffer; the QByteArray copies those bytes, so
    // the BIO may be freed afterwards.
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, int(size));
}

bool add_extension(X509* cert, int nid, const char* value)
{
    X509V3_CTX ctx;
    // With no config database and the certificate as both issuer and subject, extension values are
    // parsed from their text alone; ExtPtr frees the built extension whether or not it was added.
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    ExtPtr ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
    return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

// Writes bytes to a new file of the given mode, replacing an older one only
// once the new one is complete.
QString write_private(const QString& path, const QByteArray& bytes, mode_t mode)
{
    const QByteArray temp = QFile::encodeName(path + ".tmp");
    ::unlink(temp.constData());
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return QStringLiteral("Cannot write %1: %2").arg(path, QString::fromLocal8Bit(strerror(errno)));
    qsizetype done = 0;
    while (done < bytes.size()) {
        // Writes repeat until every byte is out: EINTR retries, while any other error or a
        // zero-length write closes the file and deletes the temporary.
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const QString reason = QString::fromLocal8Bit(strerror(errno));
            ::close(fd);
            ::unlink(temp.constData());
            return QStringLiteral("Cannot write %1: %2").arg(path, reason);
        }
        done += n;
    }
    ::fchmod(fd, mode);
    // fsync runs before rename, so the data is on disk before the final name is replaced. On any
    // failure the temporary is removed and an existing file under the final name is left alone.
    if (::fsync(fd) != 0 || ::close(fd) != 0
        || ::rename(temp.constData(), QFile::encodeName(path).constData()) != 0) {
        const QString reason = QString::fromLocal8Bit(strerror(errno));
        ::unlink(temp.constData());
        return QStringLiteral("Cannot write %1: %2").arg(path, reason);
    }
    return {};
}

}  // namespace

QString generated_certificate_path(const QString& data_folder)
{
    return QDir(data_folder).filePath(QStringLiteral("remote-tls.crt"));
}

QString generated_key_path(const QString& data_folder)
{
    return QDir(data_folder).filePath(QStringLiteral("remote-tls.key"));
}

QString make_self_signed(const QString& host, const QString& certificate_path,
                         const QString& key_path)
{
    PKeyPtr key(EVP_RSA_gen(2048));
    X509Ptr cert(X509_new());
    if (!key || !cert)
        return QStringLiteral("Cannot make a TLS key");
    // The serial is 16 random bytes. Clearing the top bit of the first byte keeps the big-endian
    // number positive; a first byte of 0xF3 becomes 0x73.
    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1)
        return QStringLiteral("Cannot make a TLS key: no random numbers");
    serial[0] &= 0x7F;  // a positive serial number
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    // BN_to_ASN1_INTEGER writes into the certificate's own serial field, so the temporary BIGNUM
    // is freed right after.
    ASN1_INTEGER* sn = bn ? BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get())) : nullptr;
    BN_free(bn);
    if (!sn)
        return QStringLiteral("Cannot make a TLS certificate");
    // Version value 2 means X.509 v3, which the extensions below need. Validity starts one hour in
    // the past, so a client clock slightly behind still accepts it, and lasts ten 365-day years.
    X509_set_version(cert.get(), 2);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60 * 60);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 10L * 365 * 24 * 60 * 60);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    // The host name, cut to 64 bytes, becomes the subject CN and, as issuer, makes the certificate
    // self-signed; it is also listed as a DNS name beside localhost and 127.0.0.1.
    const QByteArray cn = host.toUtf8().left(64);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(cn.constData()), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    const QByteArray san = "DNS:" + cn + ",DNS:localhost,IP:127.0.0.1";
    if (!add_extension(cert.get(), NID_subject_alt_name, san.constData())
        || !add_extension(cert.get(), NID_basic_constraints, "critical,CA:FALSE")
        || !add_extension(cert.get(), NID_ext_key_usage, "serverAuth")
        || X509_sign(cert.get(), key.get(), EVP_sha256()) == 0)
        return QStringLiteral("Cannot make a TLS certificate");

    BioPtr key_bio(BIO_new(BIO_s_mem()));
    BioPtr cert_bio(BIO_new(BIO_s_mem()));
    if (!key_bio || !cert_bio
        || PEM_write_bio_PrivateKey(key_bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1
        || PEM_write_bio_X509(cert_bio.get(), cert.get()) != 1)
        return QStringLiteral("Cannot make a TLS certificate");
    // The key is written before the certificate, and its PEM copy in memory is wiped whether or
    // not the write worked; a failed key write skips the certificate.
    QByteArray key_pem = bio_bytes(key_bio.get());
    const QString key_error = write_private(key_path, key_pem, 0600);
    OPENSSL_cleanse(key_pem.data(), size_t(key_pem.size()));
    if (!key_error.isEmpty())
        return key_error;
    return write_private(certificate_path, bio_bytes(cert_bio.get()), 0644);
}

QString certificate_fingerprint(const QString& certificate_path)
{
    QFile f(certificate_path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray pem = f.readAll();
    // Only the first certificate in the PEM file is read and hashed.
    BioPtr bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    X509Ptr cert(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!cert)
        return {};
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (X509_digest(cert.get(), EVP_sha256(), md, &len) != 1)
        return {};
    // The digest becomes upper-case hex pairs joined by colons, so the bytes 0xAB 0xCD give
    // "AB:CD".
    return QByteArray(reinterpret_cast<const char*>(md), int(len)).toHex(':').toUpper();
}

TlsFiles tls_files(const QString& certificate, const QString& key, const QString& data_folder)
{
    TlsFiles files;
    // Setting only one of the two paths is an error, not a fallback to the generated pair.
    if (!certificate.isEmpty() || !key.isEmpty()) {
        if (certificate.isEmpty() || key.isEmpty()) {
            files.error = QStringLiteral("Set both [Tolvane] TlsCertificate= and TlsKey=");
            return files;
        }
        files.certificate = certificate;
        files.key = key;
    } else {
        files.certificate = generated_certificate_path(data_folder);
        files.key = generated_key_path(data_folder);
        // If either file is missing, both are made again, and generated records that this call
        // made them.
        if (!QFileInfo::exists(files.certificate) || !QFileInfo::exists(files.key)) {
            files.error = make_self_signed(QHostInfo::localHostName(), files.certificate, files.key);
            if (!files.error.isEmpty())
                return files;
            files.generated = true;
        }
    }
    files.fingerprint = certificate_fingerprint(files.certificate);
    if (files.fingerprint.isEmpty())
        files.error = QStringLiteral("Cannot read the TLS certificate ") + files.certificate;
    return files;
}

}  // namespace tolvane::remote
