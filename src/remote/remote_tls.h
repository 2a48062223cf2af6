#pragma once
// The remote's TLS certificate: the operator's own files, or a self-signed
// certificate for this computer made once in the user data folder (its key
// readable by the owner only), and the SHA-256 fingerprint the app's user
// compares.

#include <QString>

namespace tolvane::remote {

struct TlsFiles {
    QString certificate;  // PEM
    QString key;          // PEM
    QString fingerprint;  // SHA-256 of the certificate, "AB:CD:..."
    QString error;        // empty when the files can be used
    bool generated = false;  // made by this call
};

// The generated certificate's files in the user data folder.
QString generated_certificate_path(const QString& data_folder);
QString generated_key_path(const QString& data_folder);

// The files to serve TLS with: `certificate` and `key` when either is set
// (both must be), otherwise the generated pair, made when missing.
TlsFiles tls_files(const QString& certificate, const QString& key, const QString& data_folder);

// Makes a self-signed certificate for `host` (RSA 2048, SHA-256, ten years)
// and writes it; the key file gets mode 0600 before any byte of the key is
// written. Error text, or empty.
QString make_self_signed(const QString& host, const QString& certificate_path,
                         const QString& key_path);

// The SHA-256 fingerprint of the PEM certificate file; empty when unreadable.
QString certificate_fingerprint(const QString& certificate_path);

}  // namespace tolvane::remote
