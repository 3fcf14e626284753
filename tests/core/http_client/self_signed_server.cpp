#include "http_client/self_signed_server.h"

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace lumendesk::testing {

namespace {

struct KeyCloser {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateCloser {
    void operator()(X509* certificate) const { X509_free(certificate); }
};

} // namespace

std::unique_ptr<httplib::Server> make_self_signed_https_server()
{
    std::unique_ptr<EVP_PKEY, KeyCloser> key(EVP_EC_gen("P-256"));
    std::unique_ptr<X509, CertificateCloser> certificate(X509_new());
    if (!key || !certificate)
        throw std::runtime_error("cannot make a test key");
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 24 * 3600);
    X509_set_pubkey(certificate.get(), key.get());
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(certificate.get(), name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate.get(), certificate.get(), nullptr, nullptr, 0);
    if (X509_EXTENSION* alt = X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "IP:127.0.0.1")) {
        X509_add_ext(certificate.get(), alt, -1);
        X509_EXTENSION_free(alt);
    }
    if (!X509_sign(certificate.get(), key.get(), EVP_sha256()))
        throw std::runtime_error("cannot sign the test certificate");
    // The server takes its own references.
    return std::make_unique<httplib::SSLServer>(certificate.get(), key.get());
}

} // namespace lumendesk::testing
