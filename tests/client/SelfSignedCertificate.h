/*
 * Builds a fresh P-256 key and a certificate for it, names the certificate's issuer after its own
 * subject, adds the alternative names and the CA constraint, then signs it with that same key,
 * which makes it self-signed. The constructor does every step, so both PEM paths can be used once
 * it returns. Write stores each file. A missing key or certificate, a refused extension, a failed
 * signature or an unwritten file throws std::runtime_error.
 */
#pragma once
// A self-signed certificate for 127.0.0.1 and localhost with its EC key,
// made with libcrypto at test time and written as PEM files: the server
// presents it, and a client trusts it only when given the certificate file.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

struct TSelfSignedCertificate {
  std::string CertFile, KeyFile;

  // Writes Folder/cert.pem and Folder/key.pem.
  explicit TSelfSignedCertificate(const std::string& Folder)
      : CertFile(Folder + "/cert.pem"), KeyFile(Folder + "/key.pem") {
    // The libcrypto free functions act as deleters, so the key and certificate are released on
    // every throw below.
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> Key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    std::unique_ptr<X509, void (*)(X509*)> Cert(X509_new(), X509_free);
    if (!Key || !Cert) throw std::runtime_error("cannot make a key");
    // The version field counts from zero: 2 marks an X.509 v3 certificate, which extensions
    // require.
    X509_set_version(Cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(Cert.get()), 1);
    // Valid from an hour before now to a day after, which covers a test run even with a small
    // clock difference.
    X509_gmtime_adj(X509_getm_notBefore(Cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(Cert.get()), 86400);
    X509_set_pubkey(Cert.get(), Key.get());
    X509_NAME* Name = X509_get_subject_name(Cert.get());
    const auto* Host = reinterpret_cast<const unsigned char*>("127.0.0.1");
    X509_NAME_add_entry_by_txt(Name, "CN", MBSTRING_ASC, Host, -1, -1, 0);
    X509_set_issuer_name(Cert.get(), Name);
    X509V3_CTX Ctx;
    X509V3_set_ctx_nodb(&Ctx);
    // The certificate is passed as both issuer and subject, since it signs itself.
    X509V3_set_ctx(&Ctx, Cert.get(), Cert.get(), nullptr, nullptr, 0);
    for (const auto& [Nid, Value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
                                     std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
      X509_EXTENSION* Ext = X509V3_EXT_conf_nid(nullptr, &Ctx, Nid, Value);
      if (Ext == nullptr) throw std::runtime_error("cannot make a certificate extension");
      X509_add_ext(Cert.get(), Ext, -1);
      // X509_add_ext keeps its own copy, so each loop frees the extension it made.
      X509_EXTENSION_free(Ext);
    }
    if (X509_sign(Cert.get(), Key.get(), EVP_sha256()) == 0) throw std::runtime_error("cannot sign the certificate");
    Write(CertFile, [&](FILE* F) { return PEM_write_X509(F, Cert.get()); });
    Write(KeyFile, [&](FILE* F) { return PEM_write_PrivateKey(F, Key.get(), nullptr, nullptr, 0, nullptr, nullptr); });
  }

private:
  template <class TWrite>
  static void Write(const std::string& File, TWrite WritePem) {
    FILE* F = std::fopen(File.c_str(), "w");
    const bool Ok = F != nullptr && WritePem(F) == 1;
    if (F != nullptr) std::fclose(F);
    if (!Ok) throw std::runtime_error("cannot write " + File);
  }
};
