/*
 * Builds an EC P-256 CA and the server and client certificates it signs, all in memory with
 * OpenSSL, handing them around as PEM text. The CA signs itself; issue reads the CA's PEM back
 * into key and certificate objects, makes a fresh key and base certificate, adds the leaf
 * extensions and signs with the CA key. OpenSSL objects live in unique_ptrs with Del, so a throw
 * from check frees whatever was made so far.
 */
#include "support/test_certs.h"

#include <memory>
#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace testsupport {
namespace {

// One deleter type for the three handle kinds; overload resolution picks the matching free
// function.
struct Del {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(BIO* p) const { BIO_free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Del>;
using Cert = std::unique_ptr<X509, Del>;
using Bio = std::unique_ptr<BIO, Del>;

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

Key new_key() {
    Key k(EVP_EC_gen("P-256"));
    check(k != nullptr, "key generation");
    return k;
}

// The pointer BIO_get_mem_data yields points into the BIO's own buffer, so the text is copied into
// a std::string before the caller frees the BIO.
std::string bio_text(BIO* b) {
    char* data = nullptr;
    long n = BIO_get_mem_data(b, &data);
    return std::string(data, std::size_t(n));
}

std::string pem_of_cert(X509* c) {
    Bio b(BIO_new(BIO_s_mem()));
    check(PEM_write_bio_X509(b.get(), c) == 1, "write cert");
    return bio_text(b.get());
}

std::string pem_of_key(EVP_PKEY* k) {
    Bio b(BIO_new(BIO_s_mem()));
    // No cipher and no password callback are passed, so the key is written unencrypted.
    check(PEM_write_bio_PrivateKey(b.get(), k, nullptr, nullptr, 0, nullptr, nullptr) == 1, "write key");
    return bio_text(b.get());
}

Key read_key(const std::string& pem) {
    Bio b(BIO_new_mem_buf(pem.data(), int(pem.size())));
    Key k(PEM_read_bio_PrivateKey(b.get(), nullptr, nullptr, nullptr));
    check(k != nullptr, "read key");
    return k;
}

Cert read_cert(const std::string& pem) {
    Bio b(BIO_new_mem_buf(pem.data(), int(pem.size())));
    Cert c(PEM_read_bio_X509(b.get(), nullptr, nullptr, nullptr));
    check(c != nullptr, "read cert");
    return c;
}

void add_ext(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    // set_ctx_nodb comes first: with no config database, values such as "hash" and "keyid:always"
    // are resolved from the issuer and subject certificates given to X509V3_set_ctx.
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    check(ext != nullptr, "extension");
    // X509_add_ext stores a copy, so the local extension is freed right after; -1 appends it at
    // the end of the list.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

Cert new_cert(EVP_PKEY* key, const std::string& cn, const std::vector<std::string>& orgs) {
    // The serial mixes a counter shared by all calls with the current time: with counter 1 and
    // time % 100000 = 42 it is 1 + 42 * 1000 = 42001, and the next call in that second gets 42002.
    static long serial = 1;
    Cert c(X509_new());
    // Version value 2 means an X.509 v3 certificate, which extensions require.
    X509_set_version(c.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c.get()), serial++ + long(time(nullptr) % 100000) * 1000);
    X509_gmtime_adj(X509_getm_notBefore(c.get()), -3600);
    // The end is 10 * 24 * 3600 = 864000 seconds after now, the start 3600 seconds before it.
    X509_gmtime_adj(X509_getm_notAfter(c.get()), 10L * 24 * 3600);
    X509_set_pubkey(c.get(), key);
    X509_NAME* name = X509_get_subject_name(c.get());
    // Each group becomes its own O entry, in the given order, ahead of the CN.
    for (const auto& o : orgs)
        X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(o.c_str()), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
    return c;
}

}  // namespace

TestCa TestCa::create(const std::string& common_name) {
    Key key = new_key();
    Cert cert = new_cert(key.get(), common_name, {});
    // Issuer name equal to subject name makes the CA self-signed; its own extensions likewise take
    // itself as issuer.
    X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get()));
    add_ext(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    add_ext(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    add_ext(cert.get(), cert.get(), NID_subject_key_identifier, "hash");
    // All extensions are added before signing because the signature covers them; X509_sign returns
    // the signature size, positive on success.
    check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "sign CA");
    TestCa ca;
    ca.ca_ = {pem_of_cert(cert.get()), pem_of_key(key.get())};
    return ca;
}

static CertAndKey issue(const CertAndKey& ca, const std::string& cn, const std::vector<std::string>& orgs,
                        const std::string& san, const char* eku) {
    // The CA is rebuilt from its PEM text on each call, so TestCa itself holds only strings.
    Key ca_key = read_key(ca.key_pem);
    Cert ca_cert = read_cert(ca.cert_pem);
    Key key = new_key();
    Cert cert = new_cert(key.get(), cn, orgs);
    X509_set_issuer_name(cert.get(), X509_get_subject_name(ca_cert.get()));
    add_ext(cert.get(), ca_cert.get(), NID_basic_constraints, "critical,CA:FALSE");
    add_ext(cert.get(), ca_cert.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment");
    add_ext(cert.get(), ca_cert.get(), NID_ext_key_usage, eku);
    // keyid:always fails when the issuer has no subject key identifier; create adds one to the CA.
    add_ext(cert.get(), ca_cert.get(), NID_authority_key_identifier, "keyid:always");
    // Client certificates pass an empty san and so get no subjectAltName extension.
    if (!san.empty()) add_ext(cert.get(), ca_cert.get(), NID_subject_alt_name, san);
    check(X509_sign(cert.get(), ca_key.get(), EVP_sha256()) > 0, "sign");
    return {pem_of_cert(cert.get()), pem_of_key(key.get())};
}

CertAndKey TestCa::issue_server(const std::vector<std::string>& dns_names, const std::vector<std::string>& ips) const {
    std::string san;
    for (const auto& d : dns_names) san += (san.empty() ? "" : ",") + std::string("DNS:") + d;
    for (const auto& i : ips) san += (san.empty() ? "" : ",") + std::string("IP:") + i;
    // The CN is the first DNS name, or "server" when none is given.
    return issue(ca_, dns_names.empty() ? "server" : dns_names.front(), {}, san, "serverAuth");
}

CertAndKey TestCa::issue_client(const std::string& common_name, const std::vector<std::string>& orgs) const {
    return issue(ca_, common_name, orgs, "", "clientAuth");
}

}  // namespace testsupport
