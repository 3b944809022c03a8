#include "quolla-core/crypto/hkdf.hpp"

#include <memory>

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

namespace quolla::crypto {
namespace {

struct KdfCtxFree {
  void operator()(EVP_KDF_CTX* ctx) const { EVP_KDF_CTX_free(ctx); }
};

EVP_KDF* hkdf_kdf() {
  // Fetched once and kept for the life of the process.
  static EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  return kdf;
}

const char* digest_name(Hash hash) {
  switch (hash) {
    case Hash::sha256: return "SHA256";
    case Hash::blake2s_256: return "BLAKE2S-256";
  }
  return "";
}

OSSL_PARAM octets(const char* key, std::span<const std::uint8_t> bytes) {
  // OpenSSL takes a pointer that is not null even for no bytes; it never writes through it.
  static const std::uint8_t nothing = 0;
  return OSSL_PARAM_construct_octet_string(key, const_cast<std::uint8_t*>(bytes.empty() ? &nothing : bytes.data()),
                                           bytes.size());
}

}  // namespace

Result<void> hkdf(Hash hash, std::span<const std::uint8_t> salt, std::span<const std::uint8_t> ikm,
                  std::span<const std::uint8_t> info, std::span<std::uint8_t> out) {
  EVP_KDF* kdf = hkdf_kdf();
  std::unique_ptr<EVP_KDF_CTX, KdfCtxFree> ctx(kdf ? EVP_KDF_CTX_new(kdf) : nullptr);
  // Empty salt and info are left out: OpenSSL refuses some empty parameters.
  OSSL_PARAM params[5];
  std::size_t n = 0;
  params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>(digest_name(hash)), 0);
  params[n++] = octets(OSSL_KDF_PARAM_KEY, ikm);
  if (!salt.empty()) params[n++] = octets(OSSL_KDF_PARAM_SALT, salt);
  if (!info.empty()) params[n++] = octets(OSSL_KDF_PARAM_INFO, info);
  params[n] = OSSL_PARAM_construct_end();
  if (!ctx || EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1) {
    ERR_clear_error();
    return fail("HKDF failed");
  }
  return {};
}

}  // namespace quolla::crypto
