#pragma once
// Certificates made in memory at test time (OpenSSL), so that no private key is ever committed.
#include <string>
#include <vector>

namespace fakes {

struct TestPki {
  std::string ca_pem;    // the authority's certificate: the trust anchor a client adds
  std::string cert_pem;  // the server's leaf certificate, issued by that authority
  std::string key_pem;   // the leaf's private key
};

// A fresh P-256 authority and a leaf certificate for the given DNS names and IP addresses.
TestPki make_test_pki(const std::vector<std::string>& dns_names, const std::vector<std::string>& ip_addresses);

}  // namespace fakes
