/*
 * Wraps OpenSSL's EVP digest interface for SHA-256, either step by step through SHA256Context or
 * in one call through sha256. The context owns one EVP_MD_CTX from construction to destruction.
 * update feeds bytes, and finish produces the digest and re-initialises the context so it can hash
 * a new message. assign copies another context's running state. Every OpenSSL failure becomes a
 * std::runtime_error.
 */
#include <LauncherKit/SHA256.h>

#include <openssl/evp.h>

#include <new>
#include <stdexcept>

namespace LauncherKit {

namespace {

[[noreturn]] void fail()
{
    throw std::runtime_error("SHA-256 failed");
}

} // namespace

SHA256Context::SHA256Context() : context_(EVP_MD_CTX_new())
{
    if (!context_)
        throw std::bad_alloc();
    // The context is freed here on init failure because the destructor does not run when a
    // constructor throws.
    if (EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(context_);
        fail();
    }
}

SHA256Context::~SHA256Context()
{
    EVP_MD_CTX_free(context_);
}

void SHA256Context::update(const void* data, std::size_t size)
{
    if (EVP_DigestUpdate(context_, data, size) != 1)
        fail();
}

SHA256Digest SHA256Context::finish()
{
    SHA256Digest digest{};
    unsigned length = 0;
    // The written length must match the digest array; the second init resets the context so the
    // next update starts a new message.
    if (EVP_DigestFinal_ex(context_, digest.data(), &length) != 1 || length != digest.size()
        || EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) != 1)
        fail();
    return digest;
}

void SHA256Context::assign(const SHA256Context& other)
{
    // Self-assignment is skipped; otherwise the other context's running state replaces this one's.
    if (this != &other && EVP_MD_CTX_copy_ex(context_, other.context_) != 1)
        fail();
}

SHA256Digest sha256(std::string_view bytes)
{
    SHA256Digest digest{};
    unsigned length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1)
        fail();
    return digest;
}

} // namespace LauncherKit
