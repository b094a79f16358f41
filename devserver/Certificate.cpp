/*
 * Provides the development server's self-signed certificate and its P-256 key as two PEM files in
 * the data folder. An existing pair is reused; otherwise a key is generated, the certificate is
 * filled in and signed with it, and both are encoded in memory before either file is written.
 * OpenSSL objects sit in owning pointers, so each early return frees them.
 */
#include "devserver/Certificate.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <memory>

#include "core/storage/FileSystem.hpp"

namespace ridaz::devserver {

namespace {

template <auto Free>
struct OpenSslFree {
    template <class T>
    void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, OpenSslFree<EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, OpenSslFree<X509_free>>;
using BioPtr = std::unique_ptr<BIO, OpenSslFree<BIO_free>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, OpenSslFree<X509_EXTENSION_free>>;

bool exists(const std::string& path) {
    struct stat info{};
    return stat(path.c_str(), &info) == 0;
}

// BIO_get_mem_data points `data` into memory the BIO owns, so the text is copied out before the
// BIO is freed.
std::string bioText(BIO* bio) {
    char* data = nullptr;
    long size = BIO_get_mem_data(bio, &data);
    return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

// The certificate is its own issuer, so it fills both roles in the context. The "hash" key
// identifier is computed from its public key, which must therefore be set first. X509_add_ext
// stores a copy, so `ext` is still freed here.
bool addExtension(X509* cert, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    ExtPtr ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
    return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

}  // namespace

Result<CertificateFiles> ensureCertificate(const std::string& dataDir) {
    CertificateFiles files{pathJoin(dataDir, "cert.pem"), pathJoin(dataDir, "key.pem")};
    // If either file is missing, both are made anew, since a key and a certificate only work as a
    // pair.
    if (exists(files.certPath) && exists(files.keyPath)) return files;

    KeyPtr key(EVP_EC_gen("P-256"));
    CertPtr cert(X509_new());
    if (!key || !cert) return fail(Error::SystemResources);
    // Version numbers count from zero, so 2 means X.509 v3, which extensions require.
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1) return fail(Error::EntropyUnavailable);
    serial[0] &= 0x7f;  // a positive serial number
    std::unique_ptr<BIGNUM, OpenSslFree<BN_free>> number(BN_bin2bn(serial, sizeof serial, nullptr));
    if (!number || !BN_to_ASN1_INTEGER(number.get(), X509_get_serialNumber(cert.get())))
        return fail(Error::SystemResources);
    // Starting a day back lets clients with a slightly slow clock accept the new certificate.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24L * 3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 10L * 365 * 24 * 3600);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("ridaz development server"), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    X509_set_pubkey(cert.get(), key.get());
    // It is its own trust anchor, so it is marked as a CA; it also names the
    // loopback addresses the server listens on.
    if (!addExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE") ||
        !addExtension(cert.get(), NID_key_usage, "critical,digitalSignature,keyCertSign") ||
        !addExtension(cert.get(), NID_ext_key_usage, "serverAuth") ||
        !addExtension(cert.get(), NID_subject_key_identifier, "hash") ||
        !addExtension(cert.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"))
        return fail(Error::SystemResources);
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) return fail(Error::SystemResources);

    BioPtr certBio(BIO_new(BIO_s_mem()));
    BioPtr keyBio(BIO_new(BIO_s_mem()));
    if (!certBio || !keyBio || PEM_write_bio_X509(certBio.get(), cert.get()) != 1 ||
        PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return fail(Error::SystemResources);
    // The key PEM is not encrypted, hence mode 0600. On a first run, stopping between the two
    // writes leaves only the key, and the next call makes a new pair.
    RIDAZ_TRY(replaceFile(files.keyPath, bioText(keyBio.get()), 0600));
    RIDAZ_TRY(replaceFile(files.certPath, bioText(certBio.get()), 0644));
    return files;
}

}  // namespace ridaz::devserver
