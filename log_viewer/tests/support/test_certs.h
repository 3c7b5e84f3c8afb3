#pragma once
// Test certificates made with OpenSSL at run time: a CA, server certificates
// for loopback names and client certificates. EC P-256 keys, PEM text.
#include <string>
#include <vector>

namespace testsupport {

struct CertAndKey {
    std::string cert_pem;
    std::string key_pem;  // PKCS#8
};

class TestCa {
public:
    // A fresh self-signed CA, valid from an hour ago for 10 days.
    static TestCa create(const std::string& common_name = "pelnora test CA");

    // Server certificate with the given DNS names and IP addresses as SANs.
    CertAndKey issue_server(const std::vector<std::string>& dns_names = {"localhost"},
                            const std::vector<std::string>& ips = {"127.0.0.1"}) const;
    // Client certificate: CN is the user name, O entries are the groups.
    CertAndKey issue_client(const std::string& common_name, const std::vector<std::string>& orgs = {}) const;

    const std::string& cert_pem() const { return ca_.cert_pem; }
    const std::string& key_pem() const { return ca_.key_pem; }

private:
    CertAndKey ca_;
};

}  // namespace testsupport
