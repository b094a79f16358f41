// The development server's own TLS identity: a self-signed certificate for
// 127.0.0.1 and localhost, made once in the data folder. Clients trust it by
// naming cert.pem in RUZEV_IZ_IZIR.
#pragma once

#include <string>

#include "core/foundation/Error.hpp"

namespace ridaz::devserver {

// Paths of the certificate and its private key.
struct CertificateFiles {
    std::string certPath;
    std::string keyPath;
};

// Makes cert.pem and key.pem (mode 0600) in `dataDir` unless both exist.
Result<CertificateFiles> ensureCertificate(const std::string& dataDir);

}  // namespace ridaz::devserver
